// A kiosk or a board's screen: an X server and nothing else, on screens of
// other sizes than the program's, with the program started under openbox
// as the README's kiosk command does it (there under xinit, here on an Xvfb
// of the test's own). The command calls the program by name: the one under
// test, through a script of that name first on PATH.
#include "x11.h"

#include <sys/stat.h>

#include <fstream>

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

    const ScaledFrame at(0, 0, width, height);
    const double s = at.scale;
    EXPECT_EQ(waitForScreen(scaledSceneProbes(at)), "") << width << "x" << height;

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
