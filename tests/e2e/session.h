#ifndef QUORVANE_TESTS_E2E_SESSION_H
#define QUORVANE_TESTS_E2E_SESSION_H

// The program on a display, as a person uses it: what every kind of display
// has in common. Each kind (x11.h, wayland.h) says how it is started, driven
// and read back.
#include "concat.h"
#include "process.h"
#include "reference.h"
#include "scene_probes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the tests run the program on (QUORVANE_E2E_TARGET): as it is, an
// arm64 program through the emulator, a Windows program under Wine, or a web
// page in a browser.
enum class Target { native, qemu, wine, browser };
constexpr Target TARGET = Target::QUORVANE_E2E_TARGET;

// How many times longer than usual to wait for the program: more when it
// runs through an emulator.
constexpr int SLOWER = QUORVANE_TIME_SCALE;

// The program as the tests start it: this build's or another, through its
// launcher if it has one.
Lines programCommand(const Lines& args = {});

// The environment for a run of the program, on top of the display's.
Env programEnv(const Env& env);

// A runtime directory of a run's own (XDG_RUNTIME_DIR), as a desktop session
// gives each user one; removed with this.
class RuntimeDir {
  public:
    RuntimeDir();
    ~RuntimeDir();
    RuntimeDir(const RuntimeDir&) = delete;
    RuntimeDir& operator=(const RuntimeDir&) = delete;
    const std::string& path() const {
        return path_;
    }

  private:
    std::string path_;
};

// No display at all, whatever session runs the tests: no X or Wayland
// display named, no session type, and a runtime directory of the run's own,
// where libwayland finds no compositor to fall back to.
Env noDisplayEnv(const RuntimeDir& dir);

// What the program printed, less what is said about it: Mesa's word, on a
// machine with no GPU, that SDL drawing a Wayland window through EGL found
// none; a browser's notes on its software WebGL; the browser driver's lines.
std::string programSaid(const std::string& output);

// The window class that the program's desktop entry names; empty for a
// program with no desktop entry (a Windows program).
std::string startupWmClass();

// The SDL stack that the program runs on, as it reports itself through its
// launcher: the version of the SDL2 API under sdl12-compat (from 2.32.50 on,
// sdl2-compat on SDL3); and whether it is a Windows program, as its target
// says. A web page has its SDL2 linked in, and is not asked.
struct Stack {
    bool windows;
    int sdl2; // major * 10000 + minor * 100 + patch; 0 when not said
};
const Stack& programStack();

// Polls until the condition holds, for at most 20 seconds (longer for a
// slower program); whether it held.
bool eventually(const std::function<bool()>& condition);

// Where the tests put the pointer before the program starts.
const int POINTER_X = 820;
const int POINTER_Y = 300;

class Session : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The display server's side, once the program has ended.
    void removeRuntimeDir() const;

    virtual Env displayEnv() const = 0;
    virtual void movePointer(int px, int py) = 0;
    // Presses and releases keys, xdotool's way: "shift+Escape".
    virtual void pressKeys(const std::string& keys) = 0;
    virtual void click(int button) = 0;
    // Escape, alone or with modifiers ("alt+Escape"), as a person presses
    // it to end the program: once, where the display gives the program the
    // key whatever the window's state.
    virtual void escapeToEnd(const std::string& keys) {
        pressKeys(keys);
    }
    // What the display's own close button or menu does.
    virtual void askToClose() = 0;
    // The program's window, once it is shown: empty before.
    virtual std::string findWindow() = 0;
    // The window has the caption, the class that the menu entry names, and
    // covers the whole screen in full-screen state.
    virtual void expectCaptionedFullScreenWindow() = 0;
    // The whole screen as it is now; an empty reader where it cannot be read.
    virtual PixelReader screen() = 0;
    // Whether something not the program's stands over the pixel at (x, y)
    // in the screen's readings (a pointer's arrow drawn into them).
    virtual bool covered(int /*x*/, int /*y*/) const {
        return false;
    }
    // One reading of the screen against the probes, less those covered.
    std::string screenMismatches(const std::vector<Probe>& probes);
    // One reading of the screen against a whole reference frame, its covered
    // pixels taken as the reference's.
    std::string frameDifferences(const ReferenceFrame& frame);
    virtual void startPointerFlood() = 0;
    // Stops it; how many motion events it sent.
    virtual long stopPointerFlood() = 0;
    // Whether the program learns where the pointer is before it moves.
    virtual bool pointerKnownAtStart() const = 0;
    // Whether every frame shows the ring at (0, 0) or under the pointer
    // until the pointer first moves, never anywhere else.
    virtual bool ringStartsAtTheCornerOrThePointer() const {
        return true;
    }

    // Puts the pointer at (POINTER_X, POINTER_Y), runs the command (the
    // program, or what starts it) with extra environment, and waits for the
    // program's window.
    void launch(const Lines& argv, const Env& extraEnv = {});
    // Starts the program and waits for its first frame, as a person sees
    // it before they reach for the mouse.
    void start(const Lines& args = {}, const Env& extraEnv = {});
    // Reads the screen until the probes match, or for at most 15 seconds
    // (longer for a slower program); what did not match in the last reading.
    std::string waitForScreen(const std::vector<Probe>& probes);
    // The same, until the screen shows the reference frame pixel for pixel.
    std::string waitForScreen(const ReferenceFrame& frame);
    std::optional<int> programEnds();
    // The window as it should be, the scene with the ring under the pointer,
    // and Escape ending the program with 0 and nothing printed.
    void expectShowsTheSceneAndEndsOnEscape();

    std::string runtimeDir;
    std::string window;
    // The program's standard input: a pipe where the program is the
    // browser driver, which takes its commands there.
    Process::Input programInput = Process::Input::None;
    std::unique_ptr<Process> program;
};

#endif
