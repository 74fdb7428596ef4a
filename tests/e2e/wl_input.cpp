// A virtual keyboard and pointer on a wlroots compositor (sway, cage), for
// the Wayland end-to-end tests. It makes both devices once and keeps them for
// its whole life, so that a client has bound them long before the first key
// (a keyboard made for one key press may be gone before the client sees it).
//
// Usage: wl_input WIDTH HEIGHT   (the output's size, for absolute positions)
// Commands, one a line on standard input; after each it waits until the
// compositor has taken it and prints "done" and the command:
//   move X Y        puts the pointer at X,Y
//   key COMBO       presses and releases a key, with modifiers: shift+Escape
//   click N         presses and releases mouse button N (1, 2, 3)
//   flood on|off    starts or stops the pointer flood (pointer_flood.h); says
//                   how many motion events it has sent when it stops
// It ends at the end of its input.
#include "pointer_flood.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The two wlroots protocols, written out as their XML describes them (no
// Debian package ships that XML): every request up to the last one used.
const wl_interface* const NONE[5] = {};
// Declared extern so that the creation arrays below can point at them before they are defined.
extern const wl_interface VIRTUAL_POINTER;
extern const wl_interface VIRTUAL_KEYBOARD;
// These are the argument types of the create requests: the seat, then the interface of the new
// device made for the new_id.
const wl_interface* const CREATE_POINTER[] = {&wl_seat_interface, &VIRTUAL_POINTER};
const wl_interface* const CREATE_KEYBOARD[] = {&wl_seat_interface, &VIRTUAL_KEYBOARD};
// Requests are addressed by their index in these arrays, so the entries must stay in protocol
// order, including ones never sent. The signature "?on" is a nullable seat followed by a new id.
const wl_message POINTER_MANAGER_REQUESTS[] = {
    {"create_virtual_pointer", "?on", const_cast<const wl_interface**>(CREATE_POINTER)},
    {"destroy", "", const_cast<const wl_interface**>(NONE)},
};
// Indexes 1 to 4 (motion_absolute, button, axis, frame) must match PointerRequest below.
const wl_message POINTER_REQUESTS[] = {
    {"motion", "uff", const_cast<const wl_interface**>(NONE)},
    {"motion_absolute", "uuuuu", const_cast<const wl_interface**>(NONE)},
    {"button", "uuu", const_cast<const wl_interface**>(NONE)},
    {"axis", "uuf", const_cast<const wl_interface**>(NONE)},
    {"frame", "", const_cast<const wl_interface**>(NONE)},
    {"axis_source", "u", const_cast<const wl_interface**>(NONE)},
    {"axis_stop", "uu", const_cast<const wl_interface**>(NONE)},
    {"axis_discrete", "uufi", const_cast<const wl_interface**>(NONE)},
    {"destroy", "", const_cast<const wl_interface**>(NONE)},
};
const wl_message KEYBOARD_MANAGER_REQUESTS[] = {
    {"create_virtual_keyboard", "on", const_cast<const wl_interface**>(CREATE_KEYBOARD)},
};
// Indexes 0 to 2 match KeyboardRequest. The keymap request takes a format, a file descriptor ("h")
// and a size.
const wl_message KEYBOARD_REQUESTS[] = {
    {"keymap", "uhu", const_cast<const wl_interface**>(NONE)},
    {"key", "uuu", const_cast<const wl_interface**>(NONE)},
    {"modifiers", "uuuu", const_cast<const wl_interface**>(NONE)},
    {"destroy", "", const_cast<const wl_interface**>(NONE)},
};
// Each interface lists its requests (2, 9, 1 and 4) and no events, so this client handles no
// events from these objects.
const wl_interface POINTER_MANAGER = {"zwlr_virtual_pointer_manager_v1", 1, 2,
                                      POINTER_MANAGER_REQUESTS,          0, nullptr};
const wl_interface VIRTUAL_POINTER = {"zwlr_virtual_pointer_v1", 1, 9,
                                      POINTER_REQUESTS,          0, nullptr};
const wl_interface KEYBOARD_MANAGER = {"zwp_virtual_keyboard_manager_v1", 1, 1,
                                       KEYBOARD_MANAGER_REQUESTS,         0, nullptr};
const wl_interface VIRTUAL_KEYBOARD = {"zwp_virtual_keyboard_v1", 1, 4,
                                       KEYBOARD_REQUESTS,         0, nullptr};

// Opcodes for wl_proxy_marshal_flags; each one must equal its message's index in the arrays above.
enum PointerRequest { MOTION_ABSOLUTE = 1, BUTTON = 2, AXIS = 3, FRAME = 4 };
enum KeyboardRequest { KEYMAP = 0, KEY = 1, MODIFIERS = 2 };

// Filled by global during the first roundtrip; main stops if any of these is still null
// afterwards.
struct Globals {
    wl_seat* seat = nullptr;
    wl_proxy* pointerManager = nullptr;
    wl_proxy* keyboardManager = nullptr;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface,
            uint32_t /*version*/) {
    auto* globals = static_cast<Globals*>(data);
    const std::string which = interface;
    // Only the first seat is bound. The seat and both managers are bound at version 1, whatever
    // version the compositor offers.
    if (which == wl_seat_interface.name && globals->seat == nullptr) {
        globals->seat =
            static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (which == POINTER_MANAGER.name) {
        globals->pointerManager =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &POINTER_MANAGER, 1));
    } else if (which == KEYBOARD_MANAGER.name) {
        globals->keyboardManager =
            static_cast<wl_proxy*>(wl_registry_bind(registry, name, &KEYBOARD_MANAGER, 1));
    }
}
// Removed globals are ignored, and the bound objects are kept for the whole run.
void globalRemove(void* /*data*/, wl_registry* /*registry*/, uint32_t /*name*/) {}
const wl_registry_listener REGISTRY = {global, globalRemove};

// Millisecond event times cut to 32 bits, as the protocols' time fields are; they wrap after 2^32
// ms, about 49.7 days.
uint32_t now() {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Each name in a key combination maps to an evdev code; any other name makes the whole command
// unknown.
const std::map<std::string, uint32_t> KEYS = {
    {"Escape", KEY_ESC},    {"shift", KEY_LEFTSHIFT},
    {"ctrl", KEY_LEFTCTRL}, {"alt", KEY_LEFTALT},
    {"a", KEY_A},           {"q", KEY_Q},
    {"c", KEY_C},           {"space", KEY_SPACE},
    {"Return", KEY_ENTER},  {"F4", KEY_F4},
};
// Buttons 1, 2 and 3 are left, middle and right.
const std::map<std::string, uint32_t> BUTTONS = {
    {"1", BTN_LEFT}, {"2", BTN_MIDDLE}, {"3", BTN_RIGHT}};

// Holds the connection, both devices, the xkb state that tracks modifiers, and the output size
// used to scale absolute motion.
struct Devices {
    wl_display* display;
    wl_proxy* pointer;
    wl_proxy* keyboard;
    xkb_state* state;
    uint32_t width, height;

    void move(uint32_t x, uint32_t y) const {
        // motion_absolute gives x and y out of width and height, so with the output's own size x
        // is a pixel. Each event is closed by a frame so the compositor handles it at once.
        wl_proxy_marshal_flags(pointer, MOTION_ABSOLUTE, nullptr, 1, 0, now(), x, y, width, height);
        wl_proxy_marshal_flags(pointer, FRAME, nullptr, 1, 0);
    }
    void button(uint32_t code) const {
        // The button is pressed, then released (1, then 0), each in its own frame.
        for (uint32_t pressed : {1U, 0U}) {
            wl_proxy_marshal_flags(pointer, BUTTON, nullptr, 1, 0, now(), code, pressed);
            wl_proxy_marshal_flags(pointer, FRAME, nullptr, 1, 0);
        }
    }
    void wheel(int notch) const {
        // Axis 0 is vertical scrolling, and the value is in wl_fixed, so -10 scrolls up.
        wl_proxy_marshal_flags(pointer, AXIS, nullptr, 1, 0, now(), 0U, wl_fixed_from_int(notch));
        wl_proxy_marshal_flags(pointer, FRAME, nullptr, 1, 0);
    }
    // A key goes down or up, and the modifiers follow from the keymap's state.
    void key(uint32_t code, bool down) const {
        wl_proxy_marshal_flags(keyboard, KEY, nullptr, 1, 0, now(), code, down ? 1U : 0U);
        // xkb keycodes are evdev codes plus 8, so KEY_ESC (1) becomes 9. The state is updated
        // before the modifiers are serialized, so they already include this key.
        xkb_state_update_key(state, code + 8, down ? XKB_KEY_DOWN : XKB_KEY_UP);
        wl_proxy_marshal_flags(keyboard, MODIFIERS, nullptr, 1, 0,
                               xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                               xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                               xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED),
                               xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE));
    }
};

// Runs one command line; false for one it does not know.
bool command(const Devices& devices, const std::string& line, bool& flooding) {
    std::istringstream words(line);
    std::string verb, what;
    words >> verb;
    if (verb == "move") {
        // If a coordinate is missing or unreadable, extraction leaves it at 0, so a bare "move"
        // goes to 0,0.
        uint32_t x = 0, y = 0;
        words >> x >> y;
        devices.move(x, y);
    } else if (verb == "key" && words >> what) {
        std::vector<uint32_t> codes;
        // Splits at each '+': "shift+Escape" gives shift, then Escape. The loop ends after the
        // piece with no '+' after it, and an unknown piece rejects the whole combination before
        // any key is sent.
        for (size_t start = 0, plus = 0; plus != std::string::npos; start = plus + 1) {
            plus = what.find('+', start);
            const auto key = KEYS.find(what.substr(start, plus - start));
            if (key == KEYS.end()) {
                return false;
            }
            codes.push_back(key->second);
        }
        // All keys go down in order and come up in reverse order, so modifiers stay held until the
        // last key is released.
        for (uint32_t code : codes) {
            devices.key(code, true);
        }
        for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
            devices.key(*code, false);
        }
    } else if (verb == "click" && words >> what && BUTTONS.count(what) != 0) {
        devices.button(BUTTONS.at(what));
    } else if (verb == "flood" && words >> what && (what == "on" || what == "off")) {
        // This only sets the flag; main's loop sends the motions.
        flooding = what == "on";
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    // Bad usage exits with 2, and every failure to reach or use the compositor exits with 1.
    if (argc != 3) {
        std::cerr << "usage: wl_input WIDTH HEIGHT\n";
        return 2;
    }
    // A null name connects to WAYLAND_DISPLAY under XDG_RUNTIME_DIR.
    wl_display* display = wl_display_connect(nullptr);
    if (display == nullptr) {
        std::cerr << "wl_input: no Wayland display\n";
        return 1;
    }
    Globals globals;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &REGISTRY, &globals);
    // One roundtrip delivers all the registry's globals to global, so all three are known after
    // it.
    wl_display_roundtrip(display);
    if (globals.seat == nullptr || globals.pointerManager == nullptr ||
        globals.keyboardManager == nullptr) {
        std::cerr << "wl_input: the compositor has no seat or no virtual pointer or keyboard\n";
        return 1;
    }

    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    // The compositor receives this keymap's text below, and the xkb state built from it computes
    // the modifiers sent with each key.
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) {
        std::cerr << "wl_input: no US keymap (is xkb-data installed?)\n";
        return 1;
    }
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    // The size includes the terminating NUL.
    const size_t size = std::strlen(text) + 1;
    // The keymap is passed to the compositor as a file.
    const int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size)) {
        std::perror("wl_input: keymap");
        return 1;
    }
    std::free(text);

    // Each create request passes the seat, and the new proxy is made on the client side, so
    // Devices is complete before any reply. stoul throws if WIDTH or HEIGHT is not a number.
    Devices devices{
        display,
        static_cast<wl_proxy*>(wl_proxy_marshal_flags(globals.pointerManager, 0, &VIRTUAL_POINTER,
                                                      1, 0, globals.seat, nullptr)),
        static_cast<wl_proxy*>(wl_proxy_marshal_flags(globals.keyboardManager, 0, &VIRTUAL_KEYBOARD,
                                                      1, 0, globals.seat, nullptr)),
        xkb_state_new(keymap),
        static_cast<uint32_t>(std::stoul(argv[1])),
        static_cast<uint32_t>(std::stoul(argv[2]))};
    // The keymap goes out before any key. fd can be closed straight after, because libwayland
    // duplicates descriptors when it marshals them.
    wl_proxy_marshal_flags(devices.keyboard, KEYMAP, nullptr, 1, 0, XKB_KEYMAP_FORMAT_TEXT_V1, fd,
                           static_cast<uint32_t>(size));
    close(fd);
    // The roundtrip flushes all the requests and fails on a protocol error, so ready is printed
    // only once both devices are accepted.
    if (wl_display_roundtrip(display) < 0) {
        std::cerr << "wl_input: the compositor refused the devices\n";
        return 1;
    }
    std::cout << "ready" << std::endl;

    // While flooding, poll waits at most 1 ms, so motions go out between commands; otherwise it
    // blocks until input arrives.
    bool flooding = false;
    long tick = 0;
    long motions = 0;
    // Holds a partial line between reads, since one read can end in the middle of a line or hold
    // several lines.
    std::string pending;
    for (;;) {
        pollfd in = {STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, flooding ? 1 : -1) > 0) {
            char buffer[512];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            // End of input, or a read error, ends the program normally.
            if (got <= 0) {
                break;
            }
            pending.append(buffer, static_cast<size_t>(got));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                const bool known = command(devices, line, flooding);
                // The count is printed before the done line, which is where stopPointerFlood looks
                // for it.
                if (line == "flood off") {
                    std::cout << "sent " << motions << " motion events\n";
                }
                // Every command, even an unknown one, waits for a roundtrip, so "done" means the
                // compositor has processed its requests.
                if (wl_display_roundtrip(display) < 0) {
                    std::cerr << "wl_input: lost the compositor\n";
                    return 1;
                }
                // endl flushes, so the test sees the reply at once.
                std::cout << (known ? "done " : "unknown ") << line << std::endl;
            }
        }
        if (flooding) {
            // motions both counts the motion events and indexes the flood's path, so a restarted
            // flood continues from where it stopped.
            for (int i = 0; i < flood::MOTIONS_PER_TICK; ++i, ++motions) {
                const flood::Point at = flood::motion(motions);
                devices.move(static_cast<uint32_t>(at.x), static_cast<uint32_t>(at.y));
            }
            if (flood::notch(tick)) {
                // A wheel notch of 10 units goes out on ticks that flood::notch selects, upward
                // when flood::up says so.
                devices.wheel(flood::up(tick) ? -10 : 10);
            }
            ++tick;
            // Waits while the compositor is behind rather than let the
            // connection's buffer overflow.
            while (wl_display_flush(display) < 0) {
                pollfd out = {wl_display_get_fd(display), POLLOUT, 0};
                if (errno != EAGAIN || poll(&out, 1, 1000) <= 0) {
                    std::cerr << "wl_input: lost the compositor\n";
                    return 1;
                }
            }
        }
    }
    wl_display_disconnect(display);
    return 0;
}
