// What the program promises a person on every kind of display: the same
// tests on an X server, and on a Wayland compositor with and without
// XWayland, where those are built; and for the web page, in a browser.
#ifdef QUORVANE_ON_X
#include "x11.h"
#endif
#ifdef QUORVANE_WL_INPUT
#include "wayland.h"
#endif
#ifdef QUORVANE_IN_BROWSER
#include "browser.h"
#endif

#include <csignal>
#include <cstring>
#include <thread>

namespace {

using namespace std::chrono_literals;

#if defined(QUORVANE_IN_BROWSER)
using Displays = testing::Types<OnChromium, OnFirefox, OnWebKit>;
#elif defined(QUORVANE_WL_INPUT)
using Displays = testing::Types<OnX, OnWayland, OnWaylandAlone>;
#else
using Displays = testing::Types<OnX>;
#endif

// The program prints nothing, whatever it is put through: checked after
// each test, and after each run of those that start it more than once.
template <typename Display> class EndToEnd : public Display {
  protected:
    void expectPrintedNothing() {
        if (this->program) {
            EXPECT_EQ(programSaid(this->program->output()), "") << "the program printed";
        }
    }
    void TearDown() override {
        expectPrintedNothing();
        Display::TearDown();
    }
};
class DisplayNames {
  public:
    template <typename Display> static std::string GetName(int /*index*/) {
        return Display::NAME;
    }
};
TYPED_TEST_SUITE(EndToEnd, Displays, DisplayNames);

// The tests that look at the ring start one program each: on Debian 13
// (SDL2 2.32), a second program in one sway session may take no notice of
// the pointer motion that it receives. Those that start two look at no ring.

TYPED_TEST(EndToEnd, WindowIsCaptionedCoversTheScreenAndShowsTheScene) {
    ASSERT_NO_FATAL_FAILURE(this->start());
    this->expectShowsTheSceneAndEndsOnEscape();
}

TYPED_TEST(EndToEnd, CommandLineArgumentsChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(this->start({"--windowed", "-w", "640", "-h", "480", "", "ünïcödé"}));
    this->expectShowsTheSceneAndEndsOnEscape();
}

// Every pixel of the frame, with the pointer at a point and at the corner,
// as the scene draws it on a surface of its own (tests/reference).
TYPED_TEST(EndToEnd, ShowsTheFramePixelForPixel) {
    ASSERT_NO_FATAL_FAILURE(this->start());
    for (const ReferenceFrame& frame : referenceFrames()) {
        this->movePointer(frame.x, frame.y);
        EXPECT_EQ(this->waitForScreen(frame), "") << "pointer at " << frame.x << ", " << frame.y;
    }
}

// Until SDL reports the pointer, the program is told (0, 0). So every frame
// read from the first one on shows the ring at (0, 0) or under the pointer,
// nowhere else (where the display promises that), and once under the
// pointer it stays there. Where the stack reports the pointer before it
// moves, it comes under the pointer without a move.
TYPED_TEST(EndToEnd, RingIsUnderThePointerFromTheFirstFrameWhereSdlReportsIt) {
    ASSERT_NO_FATAL_FAILURE(this->start());
    const std::vector<Probe> atCorner = sceneProbes() + ringProbes(0, 0);
    const std::vector<Probe> atPointer = sceneProbes() + ringProbes(POINTER_X, POINTER_Y);
    std::string ringAt = "(0, 0)";
    const auto deadline = std::chrono::steady_clock::now() + 3s * SLOWER;
    do {
        const std::string notAtPointer = this->screenMismatches(atPointer);
        if (notAtPointer.empty()) {
            ringAt = "the pointer";
        } else if (ringAt == "the pointer" || (this->ringStartsAtTheCornerOrThePointer() &&
                                               !this->screenMismatches(atCorner).empty())) {
            FAIL()
                << "a frame with the ring neither under the pointer nor at (0, 0), after it was at "
                << ringAt << ":\n"
                << notAtPointer;
        }
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(ringAt, this->pointerKnownAtStart() ? "the pointer" : "(0, 0)")
        << "where the ring was after " << 3 * SLOWER << " s without a move";
    // The first move puts it under the pointer on every stack.
    this->movePointer(POINTER_X + 1, POINTER_Y);
    EXPECT_EQ(this->waitForScreen(sceneProbes() + ringProbes(POINTER_X + 1, POINTER_Y)), "");
}

TYPED_TEST(EndToEnd, RingFollowsThePointerClippedAtTheEdgesWithNoTrail) {
    ASSERT_NO_FATAL_FAILURE(this->start());
    struct Stop {
        int x, y;
    };
    const Stop path[] = {{683, 384}, {0, 0}, {1350, 600}, {100, 700}, {900, 100}, {1200, 650}};
    std::vector<Probe> earlier;
    for (const Stop& at : path) {
        this->movePointer(at.x, at.y);
        EXPECT_EQ(this->waitForScreen(sceneProbes() + ringProbes(at.x, at.y) + earlier), "")
            << "pointer at " << at.x << ", " << at.y;
        earlier = earlier + noRingProbes(at.x, at.y);
    }
}

// Keys come to the program as events, which it takes one a pass, while the
// ring reads the pointer directly. So after the keys the ring is seen at a
// new place more times than they made events (a press and a release of each
// key of a combination), each time in a later pass: by the last, the program
// has taken every one of them, and it still draws. Clicks never reach the
// queue. (On Windows, Alt+F4 is the window system's own close request; in a
// browser, the browser's, which closes the page with its window.)
TYPED_TEST(EndToEnd, OtherInputLeavesItRunningAndEscapeEndsIt) {
    ASSERT_NO_FATAL_FAILURE(this->start());
    Lines keyList = {"a", "space", "Return", "shift+q", "ctrl+c"};
#ifndef QUORVANE_IN_BROWSER
    if (!programStack().windows) {
        keyList.push_back("alt+F4");
    }
#endif
    int events = 0;
    for (const std::string& keys : keyList) {
        this->pressKeys(keys);
        events += keys.find('+') == std::string::npos ? 2 : 4;
    }
    for (const int button : {1, 3, 2}) {
        this->click(button);
    }
    for (int pass = 0; pass < events + 10; ++pass) {
        const int px = 200 + 20 * pass;
        this->movePointer(px, 600);
        ASSERT_EQ(this->waitForScreen(ringProbes(px, 600)), "") << "after the keys, move " << pass;
    }
    EXPECT_TRUE(this->program->running());
    this->escapeToEnd("Escape");
    EXPECT_EQ(this->programEnds(), 0);
}

TYPED_TEST(EndToEnd, EscapeWithModifiersEndsItWithZero) {
    for (const char* keys : {"shift+Escape", "ctrl+Escape", "alt+Escape"}) {
        ASSERT_NO_FATAL_FAILURE(this->start());
        this->escapeToEnd(keys);
        EXPECT_EQ(this->programEnds(), 0) << keys;
        this->expectPrintedNothing();
    }
}

TYPED_TEST(EndToEnd, CloseRequestEndsItWithZero) {
    ASSERT_NO_FATAL_FAILURE(this->start());
    this->askToClose();
    EXPECT_EQ(this->programEnds(), 0);
}

// kill's SIGTERM, and Ctrl-C's SIGINT in the program's terminal.
TYPED_TEST(EndToEnd, TerminationSignalsEndItWithZero) {
    for (const int signal : {SIGTERM, SIGINT}) {
        ASSERT_NO_FATAL_FAILURE(this->start());
        this->program->signal(signal);
        EXPECT_EQ(this->programEnds(), 0) << strsignal(signal);
        this->expectPrintedNothing();
    }
}

// Escape under a pointer flood: some thousands of motion events by the time
// it is pressed, far more than SDL's queue holds. As fast as the program
// flips, and with each flip waiting for the vertical blank.
TYPED_TEST(EndToEnd, EscapeUnderAPointerFloodEndsItWithinTwoSeconds) {
    for (const Env& env : {Env{}, Env{{"SDL12COMPAT_SYNC_TO_VBLANK", "1"}}}) {
        const std::string how = env.empty() ? "as fast as it flips" : "at the vertical blank";
        ASSERT_NO_FATAL_FAILURE(this->start({}, env));
        this->startPointerFlood();
        std::this_thread::sleep_for(1s);
        EXPECT_TRUE(this->program->running()) << "ended before Escape, " << how;
        this->pressKeys("Escape");
        const std::optional<int> status = this->program->wait(2s * SLOWER);
        const long motions = this->stopPointerFlood();
        EXPECT_EQ(status, 0) << "still running " << 2 * SLOWER << " s after Escape, " << how
                             << ", under " << motions << " motion events";
        EXPECT_GT(motions, 1000) << how;
        this->programEnds();
        this->expectPrintedNothing();
    }
}

} // namespace
