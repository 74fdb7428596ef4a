// Usage: frame_counter SECONDS
// Counts the frames that the X server of DISPLAY is shown over SECONDS, as
// the X Damage extension reports the drawing on its screen: drawing that
// covers the whole screen once is one frame, however the program, its SDL
// and its driver split it up. Prints "FRAMES SECONDS". It sees every program
// alike, whatever it is built for or started through.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <poll.h>

int main(int argc, char* argv[]) {
    const double seconds = argc == 2 ? std::atof(argv[1]) : 0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: frame_counter SECONDS\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    int damageEvent = 0;
    int damageError = 0;
    if (display == nullptr || !XDamageQueryExtension(display, &damageEvent, &damageError)) {
        std::fprintf(stderr, "frame_counter: no X display with the Damage extension\n");
        return 1;
    }
    const Window root = DefaultRootWindow(display);
    XWindowAttributes screen{};
    XGetWindowAttributes(display, root, &screen);
    XDamageCreate(display, root, XDamageReportRawRectangles);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    double area = 0;
    for (auto now = start; now < end; now = Clock::now()) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == damageEvent + XDamageNotify) {
                const XRectangle& drawn = reinterpret_cast<XDamageNotifyEvent*>(&event)->area;
                area += static_cast<double>(drawn.width) * drawn.height;
            }
        }
        pollfd connection = {ConnectionNumber(display), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        poll(&connection, 1, static_cast<int>(left.count()) + 1);
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    std::printf("%.1f %.3f\n", area / (static_cast<double>(screen.width) * screen.height),
                took.count());
    XCloseDisplay(display);
    return 0;
}
