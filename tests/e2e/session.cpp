#include "session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

Lines programCommand(const Lines& args) {
    Lines argv = {QUORVANE_PROGRAM};
    if (!std::string(QUORVANE_LAUNCHER).empty()) {
        argv.insert(argv.begin(), QUORVANE_LAUNCHER);
    }
    return argv + args;
}

// In a sanitizer build the real program keeps its memory-error checks outside
// the dummy driver, but not its leak check: the libraries that SDL2 loads
// there leak (the X server's GL driver, D-Bus), and the GL driver is unloaded
// before the report, which then cannot tell their allocations from the
// program's. The frame-loop tests check the program's leaks on the dummy
// driver.
Env programEnv(const Env& env) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return env +
           Env{{"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0"}};
}

RuntimeDir::RuntimeDir() {
    char dir[] = "/tmp/quorvane-runtime-XXXXXX";
    if (mkdtemp(dir) != nullptr) {
        path_ = dir;
    }
}

RuntimeDir::~RuntimeDir() {
    if (!path_.empty()) {
        std::filesystem::remove_all(path_);
    }
}

Env noDisplayEnv(const RuntimeDir& dir) {
    return {{"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""},
            {"XDG_SESSION_TYPE", ""},
            {"XDG_RUNTIME_DIR", dir.path()}};
}

std::string programSaid(const std::string& output) {
    std::istringstream lines(output);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.rfind("libEGL warning: ", 0) != 0 &&
            line.rfind("MESA: error: ZINK: ", 0) != 0 && line.rfind("driver: ", 0) != 0 &&
            line.find("]GL Driver Message (OpenGL, Performance, ") == std::string::npos) {
            kept += line + "\n";
        }
    }
    return kept;
}

std::string startupWmClass() {
    if (std::string(QUORVANE_DESKTOP_ENTRY).empty()) {
        return "";
    }
    std::ifstream entry(QUORVANE_DESKTOP_ENTRY);
    const std::string key = "StartupWMClass=";
    for (std::string line; std::getline(entry, line);) {
        if (line.rfind(key, 0) == 0) {
            return line.substr(key.size());
        }
    }
    return "(none in " QUORVANE_DESKTOP_ENTRY ")";
}

// sdl12-compat names the SDL2 that it talks to when asked to log, as it
// loads, before the program finds no display and ends.
Stack askProgramForItsStack() {
    Stack stack{TARGET == Target::wine, 0};
    if constexpr (TARGET == Target::browser) {
        return stack;
    }
    const RuntimeDir runtime;
    const Ran ran = run(programCommand(),
                        programEnv(noDisplayEnv(runtime) + Env{{"SDL12COMPAT_DEBUG_LOGGING", "1"},
                                                               {"SDL_VIDEODRIVER", ""}}),
                        30s * SLOWER);
    const std::string said = "talking to SDL2 ";
    const size_t at = ran.output.find(said);
    if (at != std::string::npos) {
        int major = 0;
        int minor = 0;
        int patch = 0;
        char dot = 0;
        std::istringstream(ran.output.substr(at + said.size())) >> major >> dot >> minor >> dot >>
            patch;
        stack.sdl2 = major * 10000 + minor * 100 + patch;
    }
    return stack;
}

const Stack& programStack() {
    static const Stack stack = askProgramForItsStack();
    return stack;
}

bool eventually(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 20s * SLOWER;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

void Session::SetUp() {
    // Asked before any program of the test runs: the question runs the
    // program too, and its launcher may end what it started along with it.
    programStack();
    // As in a desktop session: a runtime directory of the user's own, in
    // which libwayland looks for the compositor's socket.
    char dir[] = "/tmp/quorvane-runtime-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    runtimeDir = dir;
}

void Session::TearDown() {
    if (HasFailure() && program) {
        std::cerr << "the program printed:\n" << program->output();
    }
    program.reset();
}

void Session::removeRuntimeDir() const {
    if (!runtimeDir.empty()) {
        std::filesystem::remove_all(runtimeDir);
    }
}

void Session::launch(const Lines& argv, const Env& extraEnv) {
    movePointer(POINTER_X, POINTER_Y);
    program = std::make_unique<Process>(argv, programEnv(displayEnv() + extraEnv), programInput);
    window.clear();
    eventually([this] {
        window = findWindow();
        return !window.empty() || !program->running();
    });
    if (window.empty()) {
        const std::optional<int> status = program->wait(0ms);
        FAIL() << "no window: the program "
               << (status ? "ended with status " + std::to_string(*status) : "still runs");
    }
}

// Pointer motion during SDL's start-up, before sdl12-compat has its screen
// surface, is lost; so is the pointer that some stacks report while they
// make the window (see pointerKnownAtStart).
void Session::start(const Lines& args, const Env& extraEnv) {
    ASSERT_NO_FATAL_FAILURE(launch(programCommand(args), extraEnv));
    ASSERT_EQ(waitForScreen(sceneProbes()), "") << "no scene";
}

std::string Session::screenMismatches(const std::vector<Probe>& all) {
    std::vector<Probe> probes;
    std::copy_if(all.begin(), all.end(), std::back_inserter(probes),
                 [this](const Probe& p) { return !covered(p.x, p.y); });
    const PixelReader shown = screen();
    return shown ? mismatches(probes, shown) : "the screen could not be read";
}

std::string Session::frameDifferences(const ReferenceFrame& frame) {
    const PixelReader shown = screen();
    const PixelReader reference = readPng(referencePath(frame));
    if (!shown || !reference) {
        return "the screen or " + referencePath(frame) + " could not be read";
    }
    std::string name = testing::UnitTest::GetInstance()->current_test_info()->test_suite_name();
    std::replace(name.begin(), name.end(), '/', '-');
    return differencesFromReference(
        [&](int x, int y) { return covered(x, y) ? reference(x, y) : shown(x, y); },
        referencePath(frame), std::filesystem::absolute(name + "-differences-" + frame.file));
}

// Reads until nothing differs, for at most 15 seconds (longer for a slower
// program); what differed in the last reading.
namespace {
std::string waitUntilSame(const std::function<std::string()>& differences) {
    const auto deadline = std::chrono::steady_clock::now() + 15s * SLOWER;
    std::string missed;
    do {
        missed = differences();
    } while (!missed.empty() && std::chrono::steady_clock::now() < deadline);
    return missed;
}
} // namespace

std::string Session::waitForScreen(const std::vector<Probe>& probes) {
    return waitUntilSame([&] { return screenMismatches(probes); });
}

std::string Session::waitForScreen(const ReferenceFrame& frame) {
    return waitUntilSame([&] { return frameDifferences(frame); });
}

std::optional<int> Session::programEnds() {
    return program->wait(20s * SLOWER);
}

void Session::expectShowsTheSceneAndEndsOnEscape() {
    expectCaptionedFullScreenWindow();
    movePointer(683, 384);
    EXPECT_EQ(waitForScreen(sceneProbes() + ringProbes(683, 384)), "");
    pressKeys("Escape");
    EXPECT_EQ(programEnds(), 0);
    EXPECT_EQ(programSaid(program->output()), "");
}
