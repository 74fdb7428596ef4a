// The built program on a real X server (Xvfb), driven with xdotool and XTest
// and read back with xprop, xwininfo and the screen's pixels, as a person
// would use it.
#include "process.h"
#include "scene_probes.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

// Last: their macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// The program as the tests start it: this build's, or another's through a
// launcher such as an emulator, which also stretches every wait for it.
Lines programCommand(const Lines& args = {}) {
    Lines argv = {QUORVANE_PROGRAM};
    if (!std::string(QUORVANE_LAUNCHER).empty()) {
        argv.insert(argv.begin(), QUORVANE_LAUNCHER);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}
constexpr int SLOWER = QUORVANE_TIME_SCALE;

// In a sanitizer build the real program keeps its memory-error checks outside
// the dummy driver, but not its leak check: the libraries that SDL2 loads
// there leak (the X server's GL driver, D-Bus), and the GL driver is unloaded
// before the report, which then cannot tell their allocations from the
// program's. The loop tests check the program's leaks on the dummy driver.
Env programEnv(Env env) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":detect_leaks=0");
    return env;
}

// Whether SDL reports where the pointer is before it first moves, on an X
// server with no window manager. sdl12-compat learns the position only from
// SDL's motion events. SDL2 queues the one for the pointer it finds over the
// new window once SDL_SetVideoMode has returned; SDL3 (under sdl2-compat,
// which gives SDL2 versions from 2.32.50 on) queues it while it creates the
// window, before sdl12-compat has the screen surface that it needs to take
// motion, and sdl12-compat drops it: the program then sees (0, 0) until the
// pointer moves.
bool stackReportsThePointerBeforeItMoves() {
    // Asked in a child process: the library, once loaded, keeps allocations
    // that a leak check of this process would report.
    const pid_t child = fork();
    if (child == 0) {
        void* sdl2 = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (sdl2 == nullptr) {
            _exit(0); // classic SDL 1.2, which asks the X server
        }
        struct Version {
            unsigned char major, minor, patch;
        } version{};
        auto* getVersion = reinterpret_cast<void (*)(Version*)>(dlsym(sdl2, "SDL_GetVersion"));
        getVersion(&version);
        _exit(version.major == 2 && version.minor == 32 && version.patch >= 50 ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

// The window class that the program's desktop entry names.
std::string startupWmClass() {
    std::ifstream entry(QUORVANE_DESKTOP_ENTRY);
    const std::string key = "StartupWMClass=";
    for (std::string line; std::getline(entry, line);) {
        if (line.rfind(key, 0) == 0) {
            return line.substr(key.size());
        }
    }
    return "(none in " QUORVANE_DESKTOP_ENTRY ")";
}

// What the program printed, less what Mesa says on a machine with no GPU
// when SDL draws a Wayland window through EGL: that it found none.
std::string withoutGpuProbes(const std::string& output) {
    std::istringstream lines(output);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.rfind("libEGL warning: ", 0) != 0 &&
            line.rfind("MESA: error: ZINK: ", 0) != 0) {
            kept += line + "\n";
        }
    }
    return kept;
}

// Where the tests put the pointer before the program starts.
const int POINTER_X = 820;
const int POINTER_Y = 300;

// Polls until the condition holds, for at most 20 seconds; whether it held.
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

// Pointer input through XTest from a thread of its own, as fast as a mouse
// flung about and a wheel spun hard: 4 motion events and, every 5th
// millisecond, one wheel notch (a press and a release of button 4 or 5),
// each millisecond, for at most 30 seconds (longer for a slower program) or
// until it is stopped.
class PointerFlood {
  public:
    explicit PointerFlood(const std::string& display)
        : thread_([this, display] { run(display); }) {}
    ~PointerFlood() {
        stop();
    }
    PointerFlood(const PointerFlood&) = delete;
    PointerFlood& operator=(const PointerFlood&) = delete;

    long stop() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return motions_;
    }

  private:
    void run(const std::string& display) {
        Display* connection = XOpenDisplay(display.c_str());
        if (connection == nullptr) {
            return;
        }
        const auto end = std::chrono::steady_clock::now() + 30s * SLOWER;
        auto next = std::chrono::steady_clock::now();
        for (long tick = 0; !stopping_ && tick < 30000L * SLOWER && next < end; ++tick) {
            for (int i = 0; i < 4; ++i, ++motions_) {
                const int at = static_cast<int>(motions_ % 400);
                XTestFakeMotionEvent(connection, 0, 300 + 2 * at, 600 - at, CurrentTime);
            }
            if (tick % 5 == 0) {
                const unsigned int wheel = tick % 10 == 0 ? 4 : 5;
                XTestFakeButtonEvent(connection, wheel, True, CurrentTime);
                XTestFakeButtonEvent(connection, wheel, False, CurrentTime);
            }
            XFlush(connection);
            next += 1ms;
            std::this_thread::sleep_until(next);
        }
        XCloseDisplay(connection);
    }

    std::atomic<bool> stopping_{false};
    std::atomic<long> motions_{0};
    std::thread thread_;
};

// The program on a display, as a person uses it: what is common to every
// display server. Each kind of display says how it is driven and read back.
class Session : public testing::Test {
  protected:
    void SetUp() override {
        // As in a desktop session: a runtime directory of the user's own,
        // which SDL looks into for a Wayland display before it tries X.
        char dir[] = "/tmp/quorvane-runtime-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        runtimeDir = dir;
    }

    void TearDown() override {
        if (HasFailure() && program) {
            std::cerr << "the program printed:\n" << program->output();
        }
        program.reset();
    }

    // The display server's side, once the program has ended.
    void removeRuntimeDir() const {
        if (!runtimeDir.empty()) {
            std::filesystem::remove_all(runtimeDir);
        }
    }

    virtual Env displayEnv() const = 0;
    virtual void movePointer(int px, int py) = 0;
    // Presses and releases keys, xdotool's way: "shift+Escape".
    virtual void pressKeys(const std::string& keys) = 0;
    virtual void click(int button) = 0;
    // What the display's own close button or menu does.
    virtual void askToClose() = 0;
    // The program's window, once it is shown: empty before.
    virtual std::string findWindow() = 0;
    // The window has the caption, the class that the menu entry names, and
    // covers the whole 1366x768 screen in full-screen state.
    virtual void expectCaptionedFullScreenWindow() = 0;
    // One reading of the screen against the probes.
    virtual std::string screenMismatches(const std::vector<Probe>& probes) = 0;
    virtual void startPointerFlood() = 0;
    // Stops it; how many motion events it sent.
    virtual long stopPointerFlood() = 0;
    // Whether the program learns where the pointer is before it moves.
    virtual bool pointerKnownAtStart() const {
        return stackReportsThePointerBeforeItMoves();
    }

    // Puts the pointer at (POINTER_X, POINTER_Y), runs the command (the
    // program by default) with extra environment, and waits for the
    // program's window.
    void launch(const Lines& argv, const Env& extraEnv = {}) {
        movePointer(POINTER_X, POINTER_Y);
        Env env = displayEnv();
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        program = std::make_unique<Process>(argv, programEnv(env));
        window.clear();
        eventually([this] {
            window = findWindow();
            return !window.empty() || !program->running();
        });
        ASSERT_FALSE(window.empty()) << "no window";
    }
    // Starts the program and waits for its first frame, as a person sees
    // it before they reach for the mouse: pointer motion during SDL's
    // start-up, before sdl12-compat has its screen surface, is lost (SDL2
    // from 2.28 on and SDL3 report it while they make the window).
    void start(const Lines& args = {}, const Env& extraEnv = {}) {
        ASSERT_NO_FATAL_FAILURE(launch(programCommand(args), extraEnv));
        ASSERT_EQ(waitForScreen(sceneProbes()), "") << "no scene";
    }

    // Reads the screen until the probes match, or for at most 15 seconds;
    // what did not match in the last reading.
    std::string waitForScreen(const std::vector<Probe>& probes) {
        const auto deadline = std::chrono::steady_clock::now() + 15s * SLOWER;
        std::string missed;
        do {
            missed = screenMismatches(probes);
        } while (!missed.empty() && std::chrono::steady_clock::now() < deadline);
        return missed;
    }

    std::optional<int> programEnds() {
        return program->wait(20s * SLOWER);
    }

    // The window as it should be, the scene with the ring under the pointer,
    // and Escape ending the program with 0 and nothing printed.
    void expectShowsTheSceneAndEndsOnEscape() {
        expectCaptionedFullScreenWindow();
        movePointer(683, 384);
        EXPECT_EQ(waitForScreen(sceneProbes() + ringProbes(683, 384)), "");
        pressKeys("Escape");
        EXPECT_EQ(programEnds(), 0);
        EXPECT_EQ(withoutGpuProbes(program->output()), "");
    }

    std::string runtimeDir;
    std::string window;
    std::unique_ptr<Process> program;
};

// An X server of the test's own (Xvfb), driven with xdotool and XTest and
// read back with xprop, xwininfo and the screen's pixels.
class OnX : public Session {
  protected:
    void SetUp() override {
        Session::SetUp();
        startXvfb("1366x768x24");
    }

    // An X server on a display number that nobody uses: -displayfd picks it
    // and prints it.
    void startXvfb(const std::string& screen) {
        xvfb = std::make_unique<Process>(Lines{"Xvfb", "-displayfd", "1", "-screen", "0", screen,
                                               "-nolisten", "tcp", "-noreset"},
                                         Env{});
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::string said;
        while (std::chrono::steady_clock::now() < deadline && xvfb->running()) {
            said = xvfb->output();
            std::istringstream lines(said);
            for (std::string line; std::getline(lines, line) && !lines.eof();) {
                if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
                    display = ":" + line;
                    connection = XOpenDisplay(display.c_str());
                    ASSERT_NE(connection, nullptr) << display;
                    return;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
        FAIL() << "Xvfb did not start: " << said;
    }

    void TearDown() override {
        Session::TearDown();
        flood.reset();
        if (connection != nullptr) {
            XCloseDisplay(connection);
        }
        xvfb.reset();
        removeRuntimeDir();
    }

    Env displayEnv() const override {
        return {{"DISPLAY", display},
                {"WAYLAND_DISPLAY", ""},
                {"XDG_RUNTIME_DIR", runtimeDir},
                {"SDL_VIDEODRIVER", ""}};
    }

    // Runs an X client to its end and returns what it printed.
    std::string x(const Lines& argv) {
        const Ran ran = run(argv, displayEnv(), 20s * SLOWER);
        EXPECT_EQ(ran.status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": "
                                 << ran.output;
        return ran.output;
    }

    void movePointer(int px, int py) override {
        x({"xdotool", "mousemove", std::to_string(px), std::to_string(py)});
    }
    void pressKeys(const std::string& keys) override {
        x({"xdotool", "key", keys});
    }
    void click(int button) override {
        x({"xdotool", "click", std::to_string(button)});
    }
    void askToClose() override {
        XEvent close{};
        close.xclient.type = ClientMessage;
        close.xclient.window = std::stoul(window);
        close.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
        close.xclient.format = 32;
        close.xclient.data.l[0] =
            static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
        close.xclient.data.l[1] = CurrentTime;
        XSendEvent(connection, close.xclient.window, False, NoEventMask, &close);
        XFlush(connection);
    }

    // xdotool gives up with BadWindow when a window goes away while it looks
    // at it, as short-lived windows of SDL's and of the window manager do
    // while the program starts; so it is asked until it names the window.
    std::string findWindow() override {
        const Ran ran = run({"xdotool", "search", "--name", "^Quorvane$"}, displayEnv(), 10s);
        const std::string first = ran.output.substr(0, ran.output.find('\n'));
        const bool named = ran.status == 0 && !first.empty() &&
                           first.find_first_not_of("0123456789") == std::string::npos;
        return named ? first : "";
    }

    void expectCaptionedFullScreenWindow() override {
        EXPECT_NE(x({"xprop", "-id", window, "WM_NAME"}).find("= \"Quorvane\""), std::string::npos);
        // Docks and task switchers match the window to its menu entry by
        // the class that the entry names.
        const std::string wmClass = x({"xprop", "-id", window, "WM_CLASS"});
        EXPECT_NE(wmClass.find(", \"" + startupWmClass() + "\"\n"), std::string::npos)
            << wmClass << "against StartupWMClass=" << startupWmClass();
        expectCovers(SURFACE_WIDTH, SURFACE_HEIGHT);
    }

    void expectCovers(int width, int height) {
        const std::string info = x({"xwininfo", "-id", window});
        for (const std::string& want :
             {std::string("Absolute upper-left X:  0\n"),
              std::string("Absolute upper-left Y:  0\n"), "Width: " + std::to_string(width) + "\n",
              "Height: " + std::to_string(height) + "\n"}) {
            EXPECT_NE(info.find(want), std::string::npos) << want << " in " << info;
        }
    }

    // The whole screen; the pixel at (x, y), as 0xRRGGBB on a 24-bit
    // TrueColor screen, black outside it.
    PixelReader screen() {
        XWindowAttributes root{};
        XGetWindowAttributes(connection, DefaultRootWindow(connection), &root);
        std::shared_ptr<XImage> image(XGetImage(connection, DefaultRootWindow(connection), 0, 0,
                                                static_cast<unsigned>(root.width),
                                                static_cast<unsigned>(root.height), AllPlanes,
                                                ZPixmap),
                                      [](XImage* i) {
                                          if (i != nullptr) {
                                              XDestroyImage(i);
                                          }
                                      });
        return [image](int px, int py) {
            if (!image || px < 0 || py < 0 || px >= image->width || py >= image->height) {
                return BLACK;
            }
            const unsigned long value = XGetPixel(image.get(), px, py);
            return Rgb{static_cast<int>((value >> 16) & 0xff),
                       static_cast<int>((value >> 8) & 0xff), static_cast<int>(value & 0xff)};
        };
    }
    std::string screenMismatches(const std::vector<Probe>& probes) override {
        return mismatches(probes, screen());
    }

    void startPointerFlood() override {
        flood = std::make_unique<PointerFlood>(display);
    }
    long stopPointerFlood() override {
        return flood ? flood->stop() : 0;
    }

    std::string display;
    Display* connection = nullptr;
    std::unique_ptr<Process> xvfb;
    std::unique_ptr<PointerFlood> flood;
};

#ifdef QUORVANE_WL_INPUT
// A headless wlroots compositor of the test's own (sway), its output
// 1366x768, with XWayland for X clients, where SDL chooses between a Wayland
// and an X window as in a desktop session: driven with a virtual keyboard
// and pointer that stay for the whole test (wl_input) and swaymsg, and read
// back with sway's window tree and grim. sway refuses to run as root: for
// root it runs as nobody, and its X server admits root.
class OnWayland : public Session {
  protected:
    explicit OnWayland(bool withXWayland = true) : xwayland(withXWayland) {}

    static Lines asCompositorUser(const Lines& argv) {
        if (geteuid() != 0) {
            return argv;
        }
        Lines user = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        user.insert(user.end(), argv.begin(), argv.end());
        return user;
    }

    void SetUp() override {
        Session::SetUp();
        const bool root = geteuid() == 0;
        if (root) {
            ASSERT_EQ(chown(runtimeDir.c_str(), 65534, 65534), 0);
        }
        const std::string displayFile = runtimeDir + "/x-display";
        std::ofstream(runtimeDir + "/config")
            << "output HEADLESS-1 mode 1366x768 position 0 0\n"
            << (xwayland ? "" : "xwayland disable\n") << "exec sh -c '"
            << (root && xwayland ? "xhost +si:localuser:root >/dev/null; " : "")
            << "echo \"$DISPLAY\" > " << displayFile << ".new && mv " << displayFile << ".new "
            << displayFile << "'\n";
        compositor = std::make_unique<Process>(
            asCompositorUser({"sway", "--config", runtimeDir + "/config"}),
            Env{{"XDG_RUNTIME_DIR", runtimeDir},
                {"WLR_BACKENDS", "headless"},
                {"WLR_LIBINPUT_NO_DEVICES", "1"},
                {"WLR_RENDERER", "pixman"},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""}});
        ASSERT_TRUE(eventually([&] {
            for (const auto& entry : std::filesystem::directory_iterator(runtimeDir)) {
                const std::string name = entry.path().filename();
                if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos) {
                    waylandDisplay = name;
                } else if (name.rfind("sway-ipc.", 0) == 0) {
                    swaySocket = entry.path();
                }
            }
            xDisplay = readFile(displayFile);
            return (!waylandDisplay.empty() && !swaySocket.empty() && !xDisplay.empty()) ||
                   !compositor->running();
        })) << "sway did not start";
        ASSERT_TRUE(compositor->running()) << compositor->output();
        xDisplay = xDisplay.substr(0, xDisplay.find('\n'));
        input = std::make_unique<Process>(
            Lines{QUORVANE_WL_INPUT, std::to_string(SURFACE_WIDTH), std::to_string(SURFACE_HEIGHT)},
            displayEnv(), Process::Input::Pipe);
        ASSERT_TRUE(eventually([this] {
            return input->output().find("ready\n") != std::string::npos || !input->running();
        }));
        ASSERT_TRUE(input->running()) << input->output();
    }

    void TearDown() override {
        Session::TearDown();
        if (HasFailure() && compositor) {
            std::cerr << "sway printed:\n" << compositor->output();
        }
        input.reset();
        compositor.reset();
        removeRuntimeDir();
    }

    Env displayEnv() const override {
        return {{"WAYLAND_DISPLAY", waylandDisplay},
                {"DISPLAY", xDisplay},
                {"XDG_RUNTIME_DIR", runtimeDir},
                {"SWAYSOCK", swaySocket},
                {"SDL_VIDEODRIVER", ""}};
    }

    // Has wl_input carry out a command; what it said about it.
    std::string command(const std::string& line) {
        const size_t before = input->output().size();
        input->send(line + "\n");
        std::string said;
        eventually([&] {
            said = input->output().substr(before);
            return said.find("done " + line + "\n") != std::string::npos ||
                   said.find("unknown ") != std::string::npos || !input->running();
        });
        EXPECT_NE(said.find("done " + line + "\n"), std::string::npos) << input->output();
        return said;
    }

    void movePointer(int px, int py) override {
        command("move " + std::to_string(px) + " " + std::to_string(py));
        pointer = {px, py};
    }
    void pressKeys(const std::string& keys) override {
        command("key " + keys);
    }
    void click(int button) override {
        command("click " + std::to_string(button));
    }
    void askToClose() override {
        const Ran ran = run({"swaymsg", "[title=\"^Quorvane$\"] kill"}, displayEnv(), 20s);
        EXPECT_EQ(ran.status, 0) << ran.output;
    }

    // The value of the first "key" in a piece of JSON at or after from: a
    // string's characters or a number's digits.
    static std::string field(const std::string& json, const std::string& key, size_t from = 0) {
        size_t at = json.find("\"" + key + "\":", from);
        if (at == std::string::npos) {
            return "";
        }
        at = json.find_first_not_of(' ', at + key.size() + 3);
        if (at == std::string::npos) {
            return "";
        }
        if (json[at] == '"') {
            return json.substr(at + 1, json.find('"', at + 1) - at - 1);
        }
        return json.substr(at, json.find_first_not_of("-0123456789", at) - at);
    }

    // The program's node in sway's tree of windows (JSON), or nothing.
    std::string node() {
        const Ran ran = run({"swaymsg", "-r", "-t", "get_tree"}, displayEnv(), 20s);
        const std::string& tree = ran.output;
        size_t begin = 0;
        do {
            begin = tree.find("\"name\":", begin + 1);
        } while (begin != std::string::npos && field(tree, "name", begin) != "Quorvane");
        if (ran.status != 0 || begin == std::string::npos) {
            return "";
        }
        // The braces around the name: the node's own object.
        for (int depth = 0; begin > 0; --begin) {
            depth += tree[begin] == '}' ? 1 : tree[begin] == '{' ? -1 : 0;
            if (depth < 0) {
                break;
            }
        }
        size_t end = begin;
        for (int depth = 0; end < tree.size(); ++end) {
            depth += tree[end] == '{' ? 1 : tree[end] == '}' ? -1 : 0;
            if (depth == 0) {
                break;
            }
        }
        return tree.substr(begin, end - begin + 1);
    }

    // Shown once sway has made it full screen.
    // sway gives the pointer to a new window only once it shows it, after
    // SDL's start-up, on every SDL stack.
    bool pointerKnownAtStart() const override {
        return true;
    }

    std::string findWindow() override {
        const std::string shown = node();
        shell = field(shown, "shell");
        return field(shown, "fullscreen_mode") == "1" ? field(shown, "id") : "";
    }

    void expectCaptionedFullScreenWindow() override {
        const std::string shown = node();
        EXPECT_EQ(field(shown, "fullscreen_mode"), "1") << shown;
        // The node's own rectangle comes first, before its decoration's.
        const size_t rect = shown.find("\"rect\":");
        EXPECT_EQ(field(shown, "x", rect) + "," + field(shown, "y", rect) + " " +
                      field(shown, "width", rect) + "x" + field(shown, "height", rect),
                  "0,0 1366x768")
            << shown;
        // A native client's app_id, or an X client's class.
        EXPECT_EQ(field(shown, shell == "xwayland" ? "class" : "app_id"), startupWmClass())
            << shown;
        if (!xwayland) {
            EXPECT_EQ(shell, "xdg_shell");
        }
        std::cout << "On sway " << (xwayland ? "with" : "without") << " XWayland the program ran "
                  << (shell == "xwayland" ? "through XWayland" : "natively") << " (" << shell
                  << ")\n";
        RecordProperty("shell", shell);
    }

    // The output as grim takes it, in PPM: "P6 width height 255" and RGB.
    // The pointer's arrow, which sway draws into the output at the pointer
    // (it is not the program's), stands over the probes there: they are left
    // out. (Hiding it would not do: sway takes the pointer away from the
    // window while it is hidden.)
    std::string screenMismatches(const std::vector<Probe>& all) override {
        std::vector<Probe> probes;
        std::copy_if(all.begin(), all.end(), std::back_inserter(probes), [this](const Probe& p) {
            return p.x < pointer.first - 2 || p.x > pointer.first + 24 ||
                   p.y < pointer.second - 2 || p.y > pointer.second + 24;
        });
        const std::string path = runtimeDir + "/screen.ppm";
        const Ran ran = run({"grim", "-t", "ppm", path}, displayEnv(), 20s);
        const std::string image = readFile(path);
        std::istringstream header(image);
        std::string magic;
        int width = 0, height = 0, maximum = 0;
        header >> magic >> width >> height >> maximum;
        const auto start = static_cast<size_t>(header.tellg()) + 1;
        if (ran.status != 0 || magic != "P6" || maximum != 255 ||
            image.size() < start + static_cast<size_t>(3 * width * height)) {
            return "no screenshot: " + ran.output;
        }
        return mismatches(probes, [&](int px, int py) {
            const size_t at = start + 3 * static_cast<size_t>(py * width + px);
            return Rgb{static_cast<unsigned char>(image[at]),
                       static_cast<unsigned char>(image[at + 1]),
                       static_cast<unsigned char>(image[at + 2])};
        });
    }

    void startPointerFlood() override {
        command("flood on");
    }
    long stopPointerFlood() override {
        const std::string said = command("flood off");
        const auto sent = said.find("sent ");
        return sent == std::string::npos ? 0 : std::stol(said.substr(sent + 5));
    }

    const bool xwayland;
    std::pair<int, int> pointer;
    std::string waylandDisplay;
    std::string xDisplay;
    std::string swaySocket;
    std::string shell;
    std::unique_ptr<Process> compositor;
    std::unique_ptr<Process> input;
};
// The same compositor without XWayland, as a Wayland-only session or kiosk
// has it: every SDL stack then makes a Wayland window.
class OnWaylandAlone : public OnWayland {
  protected:
    OnWaylandAlone() : OnWayland(false) {}
};
using Displays = testing::Types<OnX, OnWayland, OnWaylandAlone>;
#else
using Displays = testing::Types<OnX>;
#endif

// What the program promises on every kind of display.
template <typename Kind> class EndToEnd : public Kind {};
class DisplayNames {
  public:
    template <typename Kind> static std::string GetName(int index) {
        const char* const names[] = {"OnX", "OnWayland", "OnWaylandAlone"};
        return names[index];
    }
};
TYPED_TEST_SUITE(EndToEnd, Displays, DisplayNames);

TYPED_TEST(EndToEnd, WindowIsCaptionedCoversTheScreenAndShowsTheScene) {
    ASSERT_NO_FATAL_FAILURE(this->start());
    this->expectShowsTheSceneAndEndsOnEscape();
}

// One program to a session here: on Debian 13 (SDL2 2.32), the second
// program in one sway session may take no notice of pointer motion that it
// receives.
TYPED_TEST(EndToEnd, CommandLineArgumentsChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(this->start({"--windowed", "-w", "640", "-h", "480", "", "ünïcödé"}));
    this->expectShowsTheSceneAndEndsOnEscape();
}

TYPED_TEST(EndToEnd, RingIsUnderThePointerFromTheFirstFrameWhereSdlReportsIt) {
    ASSERT_NO_FATAL_FAILURE(this->start());
    if (this->pointerKnownAtStart()) {
        EXPECT_EQ(this->waitForScreen(sceneProbes() + ringProbes(POINTER_X, POINTER_Y)), "");
    } else {
        EXPECT_EQ(this->waitForScreen(sceneProbes() + ringProbes(0, 0)), "");
        EXPECT_EQ(this->waitForScreen(noRingProbes(POINTER_X, POINTER_Y)), "");
    }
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

TYPED_TEST(EndToEnd, OtherInputLeavesItRunningAndEscapeEndsIt) {
    ASSERT_NO_FATAL_FAILURE(this->start());
    for (const char* keys : {"a", "space", "Return", "shift+q", "ctrl+c", "alt+F4"}) {
        this->pressKeys(keys);
    }
    this->click(1);
    this->click(3);
    this->movePointer(200, 600);
    this->click(2);
    // Frames go on: the ring reaches the last position.
    EXPECT_EQ(this->waitForScreen(ringProbes(200, 600)), "");
    EXPECT_TRUE(this->program->running());
    this->pressKeys("Escape");
    EXPECT_EQ(this->programEnds(), 0);
}

TYPED_TEST(EndToEnd, EscapeWithModifiersEndsItWithZero) {
    for (const char* keys : {"shift+Escape", "ctrl+Escape"}) {
        ASSERT_NO_FATAL_FAILURE(this->start());
        this->pressKeys(keys);
        EXPECT_EQ(this->programEnds(), 0) << keys;
    }
}

TYPED_TEST(EndToEnd, CloseRequestEndsItWithZero) {
    ASSERT_NO_FATAL_FAILURE(this->start());
    this->askToClose();
    EXPECT_EQ(this->programEnds(), 0);
}

TYPED_TEST(EndToEnd, TerminationSignalEndsItWithZero) {
    ASSERT_NO_FATAL_FAILURE(this->start());
    this->program->signal(SIGTERM);
    EXPECT_EQ(this->programEnds(), 0);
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
    }
}

// Under a window manager, on a screen of another size: the window asks for
// full screen and covers it, the frame scaled to fit.
class UnderAWindowManager : public OnX {
  protected:
    void SetUp() override {
        Session::SetUp();
        startXvfb("1920x1080x24");
        windowManager = std::make_unique<Process>(Lines{"openbox"}, displayEnv());
    }
    void TearDown() override {
        if (HasFailure()) {
            std::cerr << "openbox printed:\n" << windowManager->output();
        }
        OnX::TearDown();
        windowManager.reset();
    }
    std::unique_ptr<Process> windowManager;
};

TEST_F(UnderAWindowManager, WindowIsFullScreen) {
    // openbox names its theme on the root window once it has loaded it, the
    // last step before it manages windows. A window mapped earlier, when it
    // already claims the screen but loads its fonts (slowly, the first time
    // on a machine), may never be mapped: SDL would then wait for it forever.
    ASSERT_TRUE(eventually([this] {
        return x({"xprop", "-root", "_OB_THEME"}).find(" = ") != std::string::npos;
    })) << "openbox did not start";
    // The frame is scaled here: no waiting for the unscaled scene.
    ASSERT_NO_FATAL_FAILURE(launch(programCommand()));
    // The window manager may take a moment to apply the state.
    std::string state;
    std::string info;
    eventually([&] {
        state = x({"xprop", "-id", window, "_NET_WM_STATE"});
        info = x({"xwininfo", "-id", window});
        return state.find("_NET_WM_STATE_FULLSCREEN") != std::string::npos &&
               info.find("Width: 1920\n") != std::string::npos;
    });
    EXPECT_NE(state.find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << state;
    for (const char* want : {"Absolute upper-left X:  0\n", "Absolute upper-left Y:  0\n",
                             "Width: 1920\n", "Height: 1080\n"}) {
        EXPECT_NE(info.find(want), std::string::npos) << want << " in " << info;
    }
    x({"xdotool", "key", "Escape"});
    EXPECT_EQ(programEnds(), 0);
}

// A kiosk or a board's screen: an X server and nothing else, as xinit starts
// it, with the program under openbox the way the README says, on screens of
// other sizes than the program's. The command calls the program by name: the
// one under test, through PATH.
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
// centre black, and some yellow near each of its left, right, top and bottom
// points, where scaling may have moved or spread the one-pixel line.
std::string scaledRingMismatches(const PixelReader& pixel, int px, int py, double r) {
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
        if (!yellow) {
            out << "no ring near (" << x0 << ", " << y0 << ")\n";
        }
    }
    return out.str();
}

TEST_P(Kiosk, FrameFillsTheScreenWithItsAspectKeptRingIsUnderThePointerEscapeEndsTheSession) {
    const auto [width, height] = GetParam();
    const char* path = std::getenv("PATH");
    ASSERT_NO_FATAL_FAILURE(
        launch({"openbox", "--startup", "sh -c \"quorvane; openbox --exit\""},
               {{"PATH", runtimeDir + ":" + (path != nullptr ? path : "/usr/bin:/bin")}}));
    eventually([&] {
        return x({"xwininfo", "-id", window}).find("Width: " + std::to_string(width) + "\n") !=
               std::string::npos;
    });
    expectCovers(width, height);

    // The frame scaled by s to fit, centred: where a point of it shows.
    const double s = std::min(width / 1366.0, height / 768.0);
    const auto at = [&](double fx, double fy) {
        return std::pair<int, int>{static_cast<int>(std::lround((width - 1366 * s) / 2 + fx * s)),
                                   static_cast<int>(std::lround((height - 768 * s) / 2 + fy * s))};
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

// No display at all, or a DISPLAY that names no server: SDL finds no
// display to show on, and the program says so and ends with 1, quickly.
TEST(NoDisplay, EndsWithOneAndSaysSoOnItsLastLine) {
    const Env environments[] = {
        {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}},
        {{"DISPLAY", ":4093"}, {"WAYLAND_DISPLAY", ""}, {"SDL_VIDEODRIVER", ""}},
        {{"DISPLAY", ""}, {"SDL_VIDEODRIVER", "x11"}},
    };
    for (const Env& env : environments) {
        const std::string where = env[0].second.empty() ? "no DISPLAY" : "DISPLAY=" + env[0].second;
        const Ran ran = run(programCommand(), programEnv(env), 10s * SLOWER);
        EXPECT_EQ(ran.status, 1) << where;
        ASSERT_FALSE(ran.output.empty()) << where;
        // A library may print a line of its own first; the last is the program's.
        std::string last = ran.output.substr(0, ran.output.size() - 1);
        last = last.substr(last.rfind('\n') + 1);
        const std::string start = "quorvane: cannot start SDL's video subsystem: ";
        EXPECT_EQ(last.rfind(start, 0), 0U) << where << ": " << ran.output;
        EXPECT_GT(last.size(), start.size() + 1) << where << ": no reason given";
        EXPECT_EQ(ran.output.back(), '\n') << where;
    }
}

} // namespace
