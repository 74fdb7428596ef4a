#include "x11.h"

#include "pointer_flood.h"

#include <algorithm>
#include <atomic>
#include <sstream>
#include <thread>

// Last: their macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

using namespace std::chrono_literals;

// The pointer flood through XTest, from a thread of its own, for at most 30
// seconds (longer for a slower program) or until it is stopped.
class XPointerFlood {
  public:
    explicit XPointerFlood(const std::string& display)
        : thread_([this, display] { run(display); }) {}
    ~XPointerFlood() {
        stop();
    }
    XPointerFlood(const XPointerFlood&) = delete;
    XPointerFlood& operator=(const XPointerFlood&) = delete;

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
        for (long tick = 0; !stopping_ && next < end; ++tick) {
            for (int i = 0; i < flood::MOTIONS_PER_TICK; ++i, ++motions_) {
                const flood::Point at = flood::motion(motions_);
                XTestFakeMotionEvent(connection, 0, at.x, at.y, CurrentTime);
            }
            if (flood::notch(tick)) {
                const unsigned int wheel = flood::up(tick) ? 4 : 5;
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

OnX::OnX() = default;
OnX::~OnX() = default;

void OnX::SetUp() {
    Session::SetUp();
    startXvfb(std::to_string(SURFACE_WIDTH) + "x" + std::to_string(SURFACE_HEIGHT) + "x24");
}

void OnX::TearDown() {
    Session::TearDown();
    flood.reset();
    if (connection != nullptr) {
        XCloseDisplay(connection);
    }
    xvfb.reset();
    removeRuntimeDir();
}

// -displayfd picks a free display number and prints it.
void OnX::startXvfb(const std::string& screen) {
    xvfb = std::make_unique<Process>(
        Lines{"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
        Env{});
    const auto deadline = std::chrono::steady_clock::now() + 20s * SLOWER;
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

Env OnX::displayEnv() const {
    return {{"DISPLAY", display},
            {"WAYLAND_DISPLAY", ""},
            {"XDG_RUNTIME_DIR", runtimeDir},
            {"SDL_VIDEODRIVER", ""}};
}

std::string OnX::x(const Lines& argv) {
    const Ran ran = run(argv, displayEnv(), 20s * SLOWER);
    EXPECT_EQ(ran.status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << ": "
                             << ran.output;
    return ran.output;
}

void OnX::movePointer(int px, int py) {
    x({"xdotool", "mousemove", std::to_string(px), std::to_string(py)});
}

// Each key of the combination down in turn, and up again in the reverse
// order, as a person's fingers do it: the modifiers are held until the last
// key is released ("xdotool key" lets them go first).
void OnX::pressKeys(const std::string& keys) {
    Lines order;
    for (size_t start = 0, plus = 0; plus != std::string::npos; start = plus + 1) {
        plus = keys.find('+', start);
        order.push_back(keys.substr(start, plus - start));
    }
    Lines argv = {"xdotool"};
    for (const std::string& key : order) {
        argv = argv + Lines{"keydown", key};
    }
    for (auto key = order.rbegin(); key != order.rend(); ++key) {
        argv = argv + Lines{"keyup", *key};
    }
    x(argv);
}

void OnX::click(int button) {
    x({"xdotool", "click", std::to_string(button)});
}

void OnX::askToClose() {
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = std::stoul(window);
    close.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(connection, close.xclient.window, False, NoEventMask, &close);
    XFlush(connection);
}

// xdotool gives up with BadWindow when a window goes away while it looks at
// it, as short-lived windows of SDL's and of the window manager do while the
// program starts; so it is asked until it names the window.
std::string OnX::findWindow() {
    const Ran ran = run({"xdotool", "search", "--name", "^Quorvane$"}, displayEnv(), 10s * SLOWER);
    const std::string first = ran.output.substr(0, ran.output.find('\n'));
    const bool named = ran.status == 0 && !first.empty() &&
                       first.find_first_not_of("0123456789") == std::string::npos;
    return named ? first : "";
}

void OnX::expectCaptionedFullScreenWindow() {
    EXPECT_NE(x({"xprop", "-id", window, "WM_NAME"}).find("= \"Quorvane\""), std::string::npos);
    // Docks and task switchers match the window to its menu entry by the
    // class that the entry names.
    if (!startupWmClass().empty()) {
        const std::string wmClass = x({"xprop", "-id", window, "WM_CLASS"});
        EXPECT_NE(wmClass.find(", \"" + startupWmClass() + "\"\n"), std::string::npos)
            << wmClass << "against StartupWMClass=" << startupWmClass();
    }
    expectCovers(SURFACE_WIDTH, SURFACE_HEIGHT);
}

// A window manager may take a moment to make it so.
void OnX::expectCovers(int width, int height) {
    const std::vector<std::string> geometry = {
        "Absolute upper-left X:  0\n", "Absolute upper-left Y:  0\n",
        "Width: " + std::to_string(width) + "\n", "Height: " + std::to_string(height) + "\n"};
    std::string info;
    eventually([&] {
        info = x({"xwininfo", "-id", window});
        return std::all_of(geometry.begin(), geometry.end(), [&](const std::string& want) {
            return info.find(want) != std::string::npos;
        });
    });
    for (const std::string& want : geometry) {
        EXPECT_NE(info.find(want), std::string::npos) << want << " in " << info;
    }
}

// As 0xRRGGBB on a 24-bit TrueColor screen.
PixelReader OnX::screen() {
    XWindowAttributes root{};
    XGetWindowAttributes(connection, DefaultRootWindow(connection), &root);
    std::shared_ptr<XImage> image(XGetImage(connection, DefaultRootWindow(connection), 0, 0,
                                            static_cast<unsigned>(root.width),
                                            static_cast<unsigned>(root.height), AllPlanes, ZPixmap),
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
        return Rgb{static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
                   static_cast<int>(value & 0xff)};
    };
}

void OnX::startPointerFlood() {
    flood = std::make_unique<XPointerFlood>(display);
}

long OnX::stopPointerFlood() {
    return flood ? flood->stop() : 0;
}

// sdl12-compat learns where the pointer is only from SDL's motion events,
// and takes them only once it has its screen surface, when SDL_SetVideoMode
// returns. SDL2 on X reports the pointer that it finds over the new window
// after that, and so from the first frame. SDL3 (under sdl2-compat) and SDL2
// on Windows report it while they make the window, and sdl12-compat drops
// it: the program sees (0, 0) until the pointer moves.
bool OnX::pointerKnownAtStart() const {
    const Stack& stack = programStack();
    EXPECT_NE(stack.sdl2, 0) << "the program named no SDL2 under its sdl12-compat";
    return !stack.windows && stack.sdl2 < 23250;
}
