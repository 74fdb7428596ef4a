// What the page itself promises, beside the program's promises on every
// display (promises_test): the first click or key takes it full screen, as
// far as the browser allows, and Escape ends the program there, its press
// alone enough; a turn of the wheel asks for nothing; and where the program
// cannot run, the page says why.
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
