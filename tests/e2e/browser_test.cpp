// What the page itself promises, beside the program's promises on every
// display (promises_test): the frame fills a window of any size with its
// aspect kept, the ring under the pointer; the first click or key takes it
// full screen, as far as the browser allows, and Escape ends the program
// there, its press alone enough; a turn of the wheel asks for nothing; and
// where the program cannot run, the page says why.
#include "browser.h"

#include <thread>

namespace {

using namespace std::chrono_literals;

class Page : public OnBrowser {
  protected:
    bool fullScreen() {
        return state().value("fullscreen", false);
    }
};

// SDL makes the canvas the screen's size and scales the frame into it with
// its aspect kept; the page shows the canvas as large as the window lets it
// be, its aspect kept, centred on black.
TEST_F(Page, FrameFillsAWindowOfAnySizeWithItsAspectKeptRingUnderThePointer) {
    const struct {
        int windowWidth, windowHeight, screenWidth, screenHeight;
    } cases[] = {{1000, 700, 1920, 1080}, {1366, 768, 1920, 1200}, {900, 900, 1366, 768}};
    for (const auto& c : cases) {
        const std::string where = std::to_string(c.windowWidth) + "x" +
                                  std::to_string(c.windowHeight) + " on a screen of " +
                                  std::to_string(c.screenWidth) + "x" +
                                  std::to_string(c.screenHeight);
        ASSERT_NO_FATAL_FAILURE(launch(programCommand(
            {"--window=" + std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight),
             "--screen=" + std::to_string(c.screenWidth) + "x" + std::to_string(c.screenHeight)})));
        // The canvas as large as fits, centred.
        const double fit = std::min(static_cast<double>(c.windowWidth) / c.screenWidth,
                                    static_cast<double>(c.windowHeight) / c.screenHeight);
        nlohmann::json shown;
        EXPECT_TRUE(eventually([&] {
            shown = state();
            const nlohmann::json box = shown.value("canvas", nlohmann::json());
            return box.size() == 6 && box[4] == c.screenWidth && box[5] == c.screenHeight &&
                   std::abs(box[2].get<double>() - c.screenWidth * fit) < 1 &&
                   std::abs(box[3].get<double>() - c.screenHeight * fit) < 1 &&
                   std::abs(box[0].get<double>() - (c.windowWidth - c.screenWidth * fit) / 2) < 1 &&
                   std::abs(box[1].get<double>() - (c.windowHeight - c.screenHeight * fit) / 2) < 1;
        })) << where
            << ": " << shown;
        // The frame scaled into the canvas, and with it into the window.
        const ScaledFrame inCanvas(0, 0, c.screenWidth, c.screenHeight);
        const ScaledFrame at((c.windowWidth - c.screenWidth * fit) / 2 + inCanvas.left * fit,
                             (c.windowHeight - c.screenHeight * fit) / 2 + inCanvas.top * fit,
                             SURFACE_WIDTH * inCanvas.scale * fit,
                             SURFACE_HEIGHT * inCanvas.scale * fit);
        EXPECT_EQ(waitForScreen(scaledSceneProbes(at)), "") << where;
        const auto [px, py] = at(1000, 550);
        movePointer(px, py);
        std::string missed;
        eventually([&] {
            missed = scaledRingMismatches(screen(), px, py, 30 * at.scale);
            return missed.empty();
        });
        EXPECT_EQ(missed, "") << where;
        pressKeys("Escape");
        EXPECT_EQ(programEnds(), 0) << where;
        EXPECT_EQ(programSaid(program->output()), "") << where;
    }
}

// At the end the page leaves full screen; the driver says so where it has
// not ("page: still in full screen ...").
TEST_F(Page, FirstClickOrKeyTakesItFullScreenWhereEscapeEndsIt) {
    for (const char* first : {"click 1", "key a"}) {
        ASSERT_NO_FATAL_FAILURE(start());
        EXPECT_FALSE(fullScreen()) << first;
        command(first);
        EXPECT_TRUE(eventually([this] { return fullScreen(); })) << first;
        expectCaptionedFullScreenWindow();
        EXPECT_EQ(waitForScreen(referenceFrames().back()), "") << first;
        pressKeys("Escape");
        EXPECT_EQ(programEnds(), 0) << first;
        EXPECT_EQ(programSaid(program->output()), "") << first;
    }
}

// A browser goes full screen at a click or a key, not at a turn of the
// wheel: the page asks then for nothing, and at the next click.
TEST_F(Page, AWheelTurnAsksForNothingAndTheNextClickTakesItFullScreen) {
    ASSERT_NO_FATAL_FAILURE(start());
    command("wheel 3");
    command("wheel -3");
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(fullScreen());
    command("click 1");
    EXPECT_TRUE(eventually([this] { return fullScreen(); }));
    pressKeys("Escape");
    EXPECT_EQ(programEnds(), 0);
    EXPECT_EQ(programSaid(program->output()), "");
}

TEST_F(Page, EscapePressedAloneEndsIt) {
    ASSERT_NO_FATAL_FAILURE(start());
    command("keydown Escape");
    EXPECT_EQ(programEnds(), 0);
    EXPECT_EQ(programSaid(program->output()), "");
}

// The page's word, instead of the frame, and nothing in the console; the
// driver then ends with 125.
TEST_F(Page, SaysWhyWhereTheProgramCannotRun) {
    const struct {
        const char* where;
        const char* option;
        const char* says;
    } cases[] = {
        {"a browser without WebAssembly", "--without-webassembly",
         "Quorvane needs a browser with WebAssembly."},
        {"the page opened as a file", "--from-file",
         "Quorvane cannot run from a file: put its folder on a web server."},
    };
    for (const auto& c : cases) {
        program = std::make_unique<Process>(programCommand({c.option}), programEnv(displayEnv()),
                                            programInput);
        EXPECT_EQ(program->wait(20s * SLOWER), 125) << c.where;
        EXPECT_NE(program->output().find("driver: " + std::string(c.says) + "\n"),
                  std::string::npos)
            << c.where << ": " << program->output();
        EXPECT_EQ(programSaid(program->output()), "") << c.where;
    }
}

} // namespace
