// The real program on SDL's dummy driver, with what it gets from SDL
// scripted and what it hands to SDL recorded by the preloaded sdl_script
// library: start-up, one event taken per pass, the stops, the frames it
// shows, and the failures at start-up.
#include "concat.h"
#include "ppm.h"
#include "process.h"
#include "reference.h"
#include "scene_probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What the program is given besides its events.
struct Given {
    Lines pointer = {}; // where SDL_GetMouseState puts it, pass by pass: "X:Y"
    Env env = {};
    Lines args = {};
    bool frames = false; // whether to keep the frames it flips
};

struct Result {
    std::optional<int> status;
    std::string output;
    Lines trace;
    std::string frames; // the directory with frame-N.ppm, if kept; removed with the result
    Result() = default;
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    ~Result() {
        if (!frames.empty()) {
            std::filesystem::remove_all(frames);
        }
    }
};

std::string joined(const Lines& items) {
    std::string list;
    for (const std::string& item : items) {
        list += (list.empty() ? "" : ",") + item;
    }
    return list;
}

// The drawing between a pass's clear and its flip is the scene's business
// (its pixels are tested on their own): each run of drawing calls onto the
// screen, and the pointer reads among them, is one "drawScene". A drawing
// call onto another surface stays as it is, and shows.
Lines withTheSceneFolded(const Lines& trace) {
    Lines folded;
    for (const std::string& line : trace) {
        const bool drawing =
            line == "SDL_GetMouseState" || (line.rfind("SDL_", 0) != 0 && line.size() > 7 &&
                                            line.compare(line.size() - 7, 7, " screen") == 0);
        if (!drawing) {
            folded.push_back(line);
        } else if (folded.empty() || folded.back() != "drawScene") {
            folded.push_back("drawScene");
        }
    }
    return folded;
}

void runProgram(Result& result, const Lines& events, const Given& given = {}) {
    const std::string prefix = testing::TempDir() + "quorvane-" + std::to_string(getpid());
    const std::string tracePath = prefix + "-trace.txt";
    if (given.frames) {
        result.frames = prefix + "-frames";
        std::filesystem::create_directories(result.frames);
    }
    // The library by name, found through the library path: LD_PRELOAD takes
    // a space as a separator, and the build's path may have one.
    const Env env = Env{{"SDL_VIDEODRIVER", "dummy"},
                        {"LD_PRELOAD", SDL_SCRIPT_NAME},
                        {"LD_LIBRARY_PATH", SDL_SCRIPT_DIR},
                        {"SDL_SCRIPT_EVENTS", joined(events)},
                        {"SDL_SCRIPT_POINTER", joined(given.pointer)},
                        {"SDL_SCRIPT_FRAMES", result.frames},
                        {"SDL_SCRIPT_TRACE", tracePath}} +
                    given.env;
    const Ran ran = run(Lines{QUORVANE_BINARY} + given.args, env);
    result.status = ran.status;
    result.output = ran.output;
    std::istringstream trace(readFile(tracePath));
    for (std::string line; std::getline(trace, line);) {
        result.trace.push_back(line);
    }
    result.trace = withTheSceneFolded(result.trace);
    std::remove(tracePath.c_str());
}

// The frame that the program flipped in its n-th pass.
PixelReader frame(const Result& result, int n) {
    return readPpm(result.frames + "/frame-" + std::to_string(n) + ".ppm");
}

// Start-up ends by keeping pointer motion and buttons (event kinds 4, 5 and 6)
// out of the queue. One test owns its order; the others look at what comes
// after it.
const Lines startup = {"SDL_Init 0x20",
                       "SDL_VideoDriverName",
                       "SDL_SetVideoMode 1366 768 0 0xc0000001",
                       "SDL_WM_SetCaption Quorvane null",
                       "SDL_EventState 4 0",
                       "SDL_EventState 5 0",
                       "SDL_EventState 6 0"};

// Pointer events never reach the queue, so no pass takes them.
bool reachesTheQueue(const std::string& event) {
    return event != "motion" && event != "buttondown" && event != "buttonup";
}

// One full pass of the frame loop that took the given event ("empty" when the
// queue was empty): clear with black mapped anew, the scene, flip.
Lines pass(const std::string& taken) {
    return {"SDL_PollEvent " + taken, "SDL_MapRGB screen 0 0 0", "SDL_FillRect screen whole mapped",
            "drawScene", "SDL_Flip screen"};
}

// What a run does from its first pass on: start-up is behind it.
Lines fromTheFirstPass(const Lines& trace) {
    const auto first = std::find_if(trace.begin(), trace.end(), [](const std::string& line) {
        return line.rfind("SDL_PollEvent ", 0) == 0;
    });
    return {first, trace.end()};
}

// The calls before the first pass.
Lines beforeTheFirstPass(const Lines& trace) {
    return {trace.begin(),
            trace.end() - static_cast<std::ptrdiff_t>(fromTheFirstPass(trace).size())};
}

// The trace from the first pass on of a run that takes the first `taken`
// events that reach the queue, the last of them being the stop request.
Lines loopTrace(const Lines& events, std::size_t taken) {
    Lines trace;
    for (std::size_t i = 0; taken > 0; ++i) {
        if (reachesTheQueue(events.at(i))) {
            trace = trace + pass(events[i] == "none" ? "empty" : events[i]);
            --taken;
        }
    }
    trace.push_back("SDL_Quit");
    return trace;
}

Lines repeat(const std::string& event, int times) {
    return Lines(static_cast<std::size_t>(times), event);
}

struct StopCase {
    const char* name;
    Lines events;
    std::size_t taken; // passes until the run ends
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class StopTest : public testing::TestWithParam<StopCase> {};

TEST_P(StopTest, TakesOneEventPerFullPassUntilTheStopAndEndsWithZero) {
    const StopCase& c = GetParam();
    Result result;
    runProgram(result, c.events);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(fromTheFirstPass(result.trace), loopTrace(c.events, c.taken));
}

const StopCase stopCases[] = {
    {"QuitAsTheFirstEventStillShowsAFrame", {"quit"}, 1},
    {"EscapePressEndsAndItsReleaseIsNeverTaken", {"keydown:escape", "keyup:escape"}, 1},
    {"EscapeReleaseEndsWithoutAPress", {"keyup:escape"}, 1},
    {"EscapeWithModifiersEnds", {"keydown:escape:shift+ctrl+alt"}, 1},
    {"EscapeReleaseWithShiftEnds", {"keyup:escape:shift"}, 1},
    {"EachQueuedKeyCostsOneFrameBeforeAQuit", repeat("keydown:a", 5) + Lines{"quit"}, 6},
    {"QueuedEventsAheadOfEscapeAreTakenOneByOne",
     {"keyup:q", "active", "expose", "keydown:escape"},
     4},
    {"PointerEventsNeverDelayAQuit",
     repeat("motion", 300) + Lines{"buttondown", "buttonup"} + repeat("motion", 200) +
         Lines{"keydown:escape"},
     1},
    {"OtherEventsChangeNothing",
     {"keydown:a", "keyup:a", "keydown:q:ctrl", "keyup:space:alt", "keydown:13:shift", "motion",
      "buttondown", "buttonup", "active", "expose", "user", "quit"},
     9},
    {"AnEmptyQueueStillDrawsAndFlips", repeat("none", 3) + Lines{"keyup:escape"}, 4},
};

INSTANTIATE_TEST_SUITE_P(Loop, StopTest, testing::ValuesIn(stopCases),
                         [](const testing::TestParamInfo<StopCase>& param) {
                             return std::string(param.param.name);
                         });

// Every pass shows the whole scene on black with the ring where the pointer
// is in that pass, and nothing of an earlier pass: not the ring where the
// pointer was. The pass that takes the quit shows its frame too.
TEST(Loop, EachFrameShowsTheSceneAndTheRingOnlyWhereThePointerIsNow) {
    Result result;
    runProgram(result, {"none", "keydown:a", "quit"},
               {{"683:384", "900:600", "0:0"}, {}, {}, true});
    ASSERT_EQ(result.status, 0);
    const std::vector<Probe> wants[] = {
        sceneProbes() + ringProbes(683, 384),
        sceneProbes() + ringProbes(900, 600) + noRingProbes(683, 384),
        sceneProbes() + ringProbes(0, 0) + noRingProbes(900, 600) + noRingProbes(683, 384),
    };
    for (int n = 1; n <= 3; ++n) {
        const PixelReader shown = frame(result, n);
        ASSERT_TRUE(shown) << "no frame " << n;
        EXPECT_EQ(mismatches(wants[n - 1], shown), "") << "frame " << n;
    }
    EXPECT_FALSE(frame(result, 4)) << "a frame after the quit";
}

// Every pixel of the frames that the program flips, against the reference
// pictures, each with the pointer where it was made.
TEST(Loop, FramesAreAsInTheReferencePictures) {
    const std::vector<ReferenceFrame> references = referenceFrames();
    Given given;
    given.frames = true;
    Lines events;
    for (const ReferenceFrame& reference : references) {
        given.pointer.push_back(std::to_string(reference.x) + ":" + std::to_string(reference.y));
        events.emplace_back("none");
    }
    events.back() = "quit";
    Result result;
    runProgram(result, events, given);
    ASSERT_EQ(result.status, 0);
    for (std::size_t n = 0; n < references.size(); ++n) {
        const PixelReader shown = frame(result, static_cast<int>(n) + 1);
        ASSERT_TRUE(shown) << "no frame " << n + 1;
        EXPECT_EQ(differencesFromReference(
                      shown, referencePath(references[n]),
                      std::filesystem::absolute("program-differences-" + references[n].file)),
                  "");
    }
}

TEST(Loop, StartsUpWithItsCallsInOrder) {
    Result result;
    runProgram(result, {"quit"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(beforeTheFirstPass(result.trace), startup);
}

// A run with arguments makes the same calls as one without.
TEST(Loop, CommandLineArgumentsChangeNothing) {
    const Lines events = {"motion", "keydown:a", "quit"};
    Result plain;
    runProgram(plain, events);
    ASSERT_EQ(plain.status, 0);
    ASSERT_EQ(fromTheFirstPass(plain.trace), loopTrace(events, 2));
    const Lines argLists[] = {
        {"--help"}, {"-w", "640", "-h", "480", "--windowed"}, {"", " ", "ünïcödé", "--", "-"}};
    for (const Lines& args : argLists) {
        Result result;
        runProgram(result, events, {{}, {}, args});
        EXPECT_EQ(result.status, 0) << args[0];
        EXPECT_EQ(result.output, "") << args[0];
        EXPECT_EQ(result.trace, plain.trace) << args[0];
    }
}

struct FailureCase {
    const char* fail;
    Lines trace;
    const char* message;
};

TEST(Loop, StartUpFailureReportsOneLineEndsWithOneAndDrawsNothing) {
    const FailureCase cases[] = {
        {"init",
         {"SDL_Init 0x20", "SDL_Quit"},
         "quorvane: cannot start SDL's video subsystem: scripted failure\n"},
        {"offscreen",
         {"SDL_Init 0x20", "SDL_VideoDriverName", "SDL_Quit"},
         "quorvane: cannot start SDL's video subsystem: no display to show on (SDL found no X or "
         "Wayland display, only its invisible offscreen driver)\n"},
        {"video-mode",
         {"SDL_Init 0x20", "SDL_VideoDriverName", "SDL_SetVideoMode 1366 768 0 0xc0000001",
          "SDL_Quit"},
         "quorvane: cannot set the 1366x768 full-screen video mode: scripted failure\n"},
    };
    for (const FailureCase& c : cases) {
        Result result;
        runProgram(result, {"quit"}, {{}, {{"SDL_SCRIPT_FAIL", c.fail}}, {}, true});
        EXPECT_EQ(result.status, 1) << c.fail;
        EXPECT_EQ(result.output, c.message) << c.fail;
        EXPECT_EQ(result.trace, c.trace) << c.fail;
        EXPECT_FALSE(frame(result, 1)) << c.fail;
    }
}

} // namespace
