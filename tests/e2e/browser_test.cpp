// What the page itself promises, beside the program's promises on every
// display (promises_test): the frame fills a window of any size with its
// aspect kept, the ring under the pointer; the first click or key takes it
// full screen, as far as the browser allows, and Escape ends the program
// there, its press alone enough, where the browser lets the page have it
// (elsewhere the first leaves full screen); full screen left, the next click takes it
// full screen again, the frame fitted anew each time; a turn of the wheel
// asks for nothing; and where the program cannot run, the page says why, its
// words, as at the end, whole and centred (which the driver checks).
#include "browser.h"

#include <iostream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A window on a screen, each of its size.
struct Sizes {
    int windowWidth, windowHeight, screenWidth, screenHeight;
};

std::string sizes(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

template <typename Engine> class Page : public Engine {
  protected:
    // Opens the page in such a window; where that is, for the messages.
    std::string open(const Sizes& c, Lines options = {}) {
        options.push_back("--window=" + sizes(c.windowWidth, c.windowHeight));
        options.push_back("--screen=" + sizes(c.screenWidth, c.screenHeight));
        this->launch(programCommand(options));
        return sizes(c.windowWidth, c.windowHeight) + " on a screen of " +
               sizes(c.screenWidth, c.screenHeight);
    }

    // Ends the program from full screen, as a person does (escapeToEnd).
    void endFromFullScreen(const std::string& where) {
        this->escapeToEnd("Escape");
        EXPECT_EQ(this->programEnds(), 0) << where;
        EXPECT_EQ(programSaid(this->program->output()), "") << where;
    }

    // The canvas, of the screen's size, as large as the page's area (the
    // window, or the screen in full screen) lets it be, its aspect kept,
    // centred on black; the frame scaled into it, and with it into the
    // area; the ring under the pointer.
    void expectFrameFitted(int width, int height, int screenWidth, int screenHeight,
                           const std::string& where) {
        const double fit = std::min(static_cast<double>(width) / screenWidth,
                                    static_cast<double>(height) / screenHeight);
        const double left = (width - screenWidth * fit) / 2;
        const double top = (height - screenHeight * fit) / 2;
        nlohmann::json shown;
        EXPECT_TRUE(eventually([&] {
            shown = this->state();
            const nlohmann::json box = shown.value("canvas", nlohmann::json());
            return box.size() == 6 && box[4] == screenWidth && box[5] == screenHeight &&
                   std::abs(box[2].get<double>() - screenWidth * fit) < 1 &&
                   std::abs(box[3].get<double>() - screenHeight * fit) < 1 &&
                   std::abs(box[0].get<double>() - left) < 1 &&
                   std::abs(box[1].get<double>() - top) < 1;
        })) << where
            << ": " << shown;
        const ScaledFrame inCanvas(0, 0, screenWidth, screenHeight);
        const ScaledFrame at(left + inCanvas.left * fit, top + inCanvas.top * fit,
                             SURFACE_WIDTH * inCanvas.scale * fit,
                             SURFACE_HEIGHT * inCanvas.scale * fit);
        EXPECT_EQ(this->waitForScreen(scaledSceneProbes(at)), "") << where;
        const auto [px, py] = at(1000, 550);
        this->movePointer(px, py);
        std::string missed;
        eventually([&] {
            missed = scaledRingMismatches(this->screen(), px, py, 30 * at.scale);
            return missed.empty();
        });
        EXPECT_EQ(missed, "") << where;
    }
};
class EngineNames {
  public:
    template <typename Engine> static std::string GetName(int /*index*/) {
        return Engine::NAME;
    }
};
using Engines = testing::Types<OnChromium, OnFirefox, OnWebKit>;
TYPED_TEST_SUITE(Page, Engines, EngineNames);

// SDL makes the canvas the screen's size and scales the frame into it with
// its aspect kept; the page shows the canvas as large as the window lets it
// be, its aspect kept, centred on black.
TYPED_TEST(Page, FrameFillsAWindowOfAnySizeWithItsAspectKeptRingUnderThePointer) {
    const Sizes cases[] = {{1000, 700, 1920, 1080}, {1366, 768, 1920, 1200}, {900, 900, 1366, 768}};
    for (const auto& c : cases) {
        std::string where;
        ASSERT_NO_FATAL_FAILURE(where = this->open(c));
        this->expectFrameFitted(c.windowWidth, c.windowHeight, c.screenWidth, c.screenHeight,
                                where);
        this->pressKeys("Escape");
        EXPECT_EQ(this->programEnds(), 0) << where;
        EXPECT_EQ(programSaid(this->program->output()), "") << where;
    }
}

// Full screen entered from a window of another size than the screen, on
// screens of other shapes, left and entered again at the next click: the
// frame fitted anew each time, the ring under the pointer.
TYPED_TEST(Page, FrameFittedAnewWhenFullScreenIsEnteredLeftAndEnteredAgain) {
    const Sizes cases[] = {
        {1050, 748, 1366, 768}, {1366, 768, 1280, 1024}, {1000, 700, 1920, 1200}};
    for (const auto& c : cases) {
        std::string where;
        ASSERT_NO_FATAL_FAILURE(where = this->open(c));
        const struct {
            const char* step;
            bool full;
        } steps[] = {{"entered", true}, {"left", false}, {"entered again", true}};
        for (const auto& [step, full] : steps) {
            const std::string when = where + ", full screen " + step;
            this->command(full ? "click 1" : "leave");
            EXPECT_TRUE(eventually([&, full = full] { return this->fullScreen() == full; }))
                << when;
            this->expectFrameFitted(full ? c.screenWidth : c.windowWidth,
                                    full ? c.screenHeight : c.windowHeight, c.screenWidth,
                                    c.screenHeight, when);
        }
        this->endFromFullScreen(where);
    }
}

// At the end the page leaves full screen; the driver says so where it has
// not ("page: still in full screen ...").
TYPED_TEST(Page, FirstClickOrKeyTakesItFullScreenWhereEscapeEndsIt) {
    for (const char* first : {"click 1", "key a"}) {
        ASSERT_NO_FATAL_FAILURE(this->start());
        EXPECT_FALSE(this->fullScreen()) << first;
        this->movePointer(0, 0);
        this->command(first);
        EXPECT_TRUE(eventually([this] { return this->fullScreen(); })) << first;
        this->expectCaptionedFullScreenWindow();
        EXPECT_EQ(this->waitForScreen(referenceFrames().back()), "") << first;
        this->endFromFullScreen(first);
    }
}

// A browser may refuse full screen at a click or a key, as Firefox does at
// the first click in a window that it has just opened: the next one asks
// again.
TYPED_TEST(Page, FullScreenRefusedIsAskedAgainAtTheNextClickOrKey) {
    if (!this->runsScriptsFirst()) {
        GTEST_SKIP() << "its driver cannot refuse full screen";
    }
    for (const char* next : {"click 1", "key a"}) {
        ASSERT_NO_FATAL_FAILURE(this->start({"--refuse-full-screen"}));
        this->command("click 1");
        std::this_thread::sleep_for(500ms);
        EXPECT_FALSE(this->fullScreen()) << next;
        this->command(next);
        EXPECT_TRUE(eventually([this] { return this->fullScreen(); })) << next;
        this->expectCaptionedFullScreenWindow();
        this->endFromFullScreen(next);
    }
}

// A browser goes full screen at a click or a key, not at a turn of the
// wheel: the page asks then for nothing, and at the next click.
TYPED_TEST(Page, AWheelTurnAsksForNothingAndTheNextClickTakesItFullScreen) {
    ASSERT_NO_FATAL_FAILURE(this->start());
    this->command("wheel 3");
    this->command("wheel -3");
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(this->fullScreen());
    this->command("click 1");
    EXPECT_TRUE(eventually([this] { return this->fullScreen(); }));
    this->endFromFullScreen("after the wheel");
}

TYPED_TEST(Page, EscapePressedAloneEndsIt) {
    ASSERT_NO_FATAL_FAILURE(this->start());
    this->command("keydown Escape");
    EXPECT_EQ(this->programEnds(), 0);
    EXPECT_EQ(programSaid(this->program->output()), "");
}

// The page's word, instead of the frame, and nothing in the console; the
// driver then ends with 125.
TYPED_TEST(Page, SaysWhyWhereTheProgramCannotRun) {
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
        if (c.option == std::string("--without-webassembly") && !this->runsScriptsFirst()) {
            std::cout << "not tried: " << c.where << " (its driver cannot take WebAssembly away)\n";
            continue;
        }
        this->program = std::make_unique<Process>(
            programCommand({c.option}), programEnv(this->displayEnv()), this->programInput);
        EXPECT_EQ(this->program->wait(20s * SLOWER), 125) << c.where;
        EXPECT_NE(this->program->output().find("driver: " + std::string(c.says) + "\n"),
                  std::string::npos)
            << c.where << ": " << this->program->output();
        EXPECT_EQ(programSaid(this->program->output()), "") << c.where;
    }
}

// A touch screen, where the finger is what the pointer is elsewhere: Chromium
// alone, whose driver has one (through its DevTools protocol).
template <typename Engine> class Touch : public Page<Engine> {
  protected:
    void movePointer(int px, int py) override {
        if (this->program && this->program->running()) {
            this->command("tap " + std::to_string(px) + " " + std::to_string(py));
        }
    }
};
TYPED_TEST_SUITE(Touch, testing::Types<OnChromium>, EngineNames);

// On a touch screen of the program's size, a tap or a drag moves the ring
// to the finger, the frame pixel for pixel; the first tap takes the page
// full screen, and nothing else comes of a touch. SDL hands the program a
// finger's point through a float, truncated: at 84 of the 1366 columns
// (820 among them) the ring is one pixel to the left of the finger.
TYPED_TEST(Touch, TapOrDragMovesTheRingToTheFingerAndTheFirstTapTakesItFullScreen) {
    ASSERT_NO_FATAL_FAILURE(this->start({"--touch"}));
    EXPECT_FALSE(this->fullScreen());
    for (const ReferenceFrame& frame : referenceFrames()) {
        this->movePointer(frame.x, frame.y);
        EXPECT_EQ(this->waitForScreen(frame), "") << "tap at " << frame.x << ", " << frame.y;
        EXPECT_TRUE(this->fullScreen()) << "tap at " << frame.x << ", " << frame.y;
    }
    this->command("drag 683 384 400 500");
    EXPECT_EQ(this->waitForScreen(sceneProbes() + ringProbes(400, 500)), "") << "drag";
    this->movePointer(820, 300);
    EXPECT_TRUE(eventually([this] {
        return this->screenMismatches(sceneProbes() + ringProbes(820, 300)).empty() ||
               this->screenMismatches(sceneProbes() + ringProbes(819, 300)).empty();
    })) << "tap at 820, 300";
    EXPECT_TRUE(this->program->running());
    this->endFromFullScreen("after the touches");
}

// A phone held upright and on its side, a touch screen of its own shape:
// the whole frame, its aspect kept, before and after the tap that takes it
// full screen, the ring under the finger.
TYPED_TEST(Touch, PhoneUprightOrOnItsSideShowsTheWholeFrameBeforeAndAfterATap) {
    const Sizes cases[] = {{390, 844, 390, 844}, {844, 390, 844, 390}};
    for (const auto& c : cases) {
        std::string where;
        ASSERT_NO_FATAL_FAILURE(where = this->open(c, {"--phone"}));
        EXPECT_FALSE(this->fullScreen()) << where;
        this->expectFrameFitted(c.windowWidth, c.windowHeight, c.screenWidth, c.screenHeight,
                                where + ", before a tap");
        EXPECT_TRUE(this->fullScreen()) << where;
        this->expectFrameFitted(c.windowWidth, c.windowHeight, c.screenWidth, c.screenHeight,
                                where + ", after a tap");
        this->endFromFullScreen(where);
    }
}

} // namespace
