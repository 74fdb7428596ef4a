// A kiosk or a board's screen: an X server and nothing else, on screens of
// other sizes than the program's, with the program started under openbox
// as the README's kiosk command does it (there under xinit, here on an Xvfb
// of the test's own). The command calls the program by name: the one under
// test, through a script of that name first on PATH.
#include "x11.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <tuple>

namespace {

class Kiosk : public OnX, public testing::WithParamInterface<std::pair<int, int>> {
  protected:
    void SetUp() override {
        Session::SetUp();
        const auto [width, height] = GetParam();
        startXvfb(std::to_string(width) + "x" + std::to_string(height) + "x24");
        const std::string named = runtimeDir + "/quorvane";
        std::ofstream script(named);
        script << "#!/bin/sh\nexec";
        for (const std::string& word : programCommand()) {
            script << " '";
            for (const char c : word) {
                script << (c == '\'' ? std::string("'\\''") : std::string(1, c));
            }
            script << "'";
        }
        script << " \"$@\"\n";
        script.close();
        ASSERT_EQ(chmod(named.c_str(), 0755), 0);
    }
};

// Whether a ring of radius r shows around (px, py) on a scaled frame: its
// centre black, and some yellow near each of its left, right and bottom
// points, and near its top point unless it is cut off there (none above
// it then), where scaling may have moved or spread the one-pixel line.
std::string scaledRingMismatches(const PixelReader& pixel, int px, int py, double r,
                                 bool cutOffAtTheTop = false) {
    std::ostringstream out;
    if (!(pixel(px, py) == BLACK)) {
        out << "ring centre at (" << px << ", " << py << ") not black\n";
    }
    const int sides[][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& side : sides) {
        const int x0 = px + static_cast<int>(std::lround(side[0] * r));
        const int y0 = py + static_cast<int>(std::lround(side[1] * r));
        bool yellow = false;
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                const Rgb got = pixel(x0 + dx, y0 + dy);
                yellow = yellow || (got.r >= 60 && got.g >= 60 && got.b <= 30 &&
                                    std::abs(got.r - got.g) <= 30);
            }
        }
        const bool wanted = !(cutOffAtTheTop && side[1] < 0);
        if (yellow != wanted) {
            out << (wanted ? "no ring" : "ring") << " near (" << x0 << ", " << y0 << ")\n";
        }
    }
    return out.str();
}

// The window asks for full screen and openbox makes it cover the screen;
// the frame is scaled to fit with its aspect ratio kept.
TEST_P(Kiosk, FrameFillsTheScreenWithItsAspectKeptRingIsUnderThePointerEscapeEndsTheSession) {
    const auto [width, height] = GetParam();
    const char* path = std::getenv("PATH");
    ASSERT_NO_FATAL_FAILURE(
        launch({"openbox", "--startup", "sh -c \"quorvane; openbox --exit\""},
               {{"PATH", runtimeDir + ":" + (path != nullptr ? path : "/usr/bin:/bin")}}));
    expectCovers(width, height);
    EXPECT_NE(x({"xprop", "-id", window, "_NET_WM_STATE"}).find("_NET_WM_STATE_FULLSCREEN"),
              std::string::npos);

    // The frame scaled by s to fit, centred: where a point of it shows.
    const double s = std::min(static_cast<double>(width) / SURFACE_WIDTH,
                              static_cast<double>(height) / SURFACE_HEIGHT);
    const auto at = [&](double fx, double fy) {
        return std::pair<int, int>{
            static_cast<int>(std::lround((width - SURFACE_WIDTH * s) / 2 + fx * s)),
            static_cast<int>(std::lround((height - SURFACE_HEIGHT * s) / 2 + fy * s))};
    };
    // Inside the filled shapes, well away from their edges: the green
    // ellipse, the blue triangle where the box does not cover it, the box
    // over black below it.
    std::vector<Probe> frame;
    for (const auto& [fx, fy, what, want] :
         {std::tuple{600.0, 400.0, "green ellipse", GREEN},
          std::tuple{600.0, 300.0, "green ellipse", GREEN},
          std::tuple{600.0, 500.0, "green ellipse", GREEN},
          std::tuple{370.0, 190.0, "blue triangle", BLUE},
          std::tuple{268.0, 260.0, "red box over black", over(RED, 150, BLACK)}}) {
        const auto [sx, sy] = at(fx, fy);
        frame = frame + regionProbes(what, sx - 1, sy - 1, sx + 1, sy + 1, want);
    }
    EXPECT_EQ(waitForScreen(frame), "") << width << "x" << height;

    const auto [px, py] = at(1000, 550);
    movePointer(px, py);
    std::string missed;
    eventually([&] {
        missed = scaledRingMismatches(screen(), px, py, 30 * s);
        return missed.empty();
    });
    EXPECT_EQ(missed, "") << width << "x" << height;

    // Over the bar above the frame, where there is one, the ring stays at
    // the nearest edge of the frame, straight below the pointer, cut off there.
    const auto [edgeX, edgeY] = at(1000, 0);
    if (edgeY >= 20) {
        movePointer(edgeX, edgeY / 2);
        eventually([&] {
            missed = scaledRingMismatches(screen(), edgeX, edgeY, 30 * s, true);
            return missed.empty();
        });
        EXPECT_EQ(missed, "") << "pointer over the bar, " << width << "x" << height;
    }

    // Escape ends the program and so the session.
    pressKeys("Escape");
    EXPECT_EQ(programEnds(), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, Kiosk,
                         testing::Values(std::pair{1024, 768}, std::pair{1280, 1024},
                                         std::pair{1920, 1080}),
                         [](const testing::TestParamInfo<std::pair<int, int>>& param) {
                             return std::to_string(param.param.first) + "x" +
                                    std::to_string(param.param.second);
                         });

} // namespace
