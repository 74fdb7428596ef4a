// Preloaded into the real quorvane binary (LD_PRELOAD): what the program gets
// from SDL is scripted, and what it hands to SDL and SDL_gfx is recorded.
// Calls that SDL or SDL_gfx make among themselves go straight through,
// unrecorded.
//
// Environment:
//   SDL_SCRIPT_EVENTS  comma-separated events that SDL_PollEvent hands out,
//                      one per call: none (an empty queue), quit, motion,
//                      buttondown, buttonup, active, expose, user,
//                      keydown:SYM[:MOD+MOD], keyup:SYM[:MOD+MOD], where SYM is
//                      escape, a, q, space or a number and MOD is shift, ctrl
//                      or alt; NAME*N repeats an event N times. Events of a
//                      kind that the program told SDL to ignore never reach
//                      the queue, as with SDL's own. When the script runs out
//                      the process ends with status 99.
//   SDL_SCRIPT_POINTER where SDL_GetMouseState puts the pointer, call by call:
//                      X:Y,X:Y,...; the last position stays.
//   SDL_SCRIPT_TRACE   file that gets one line per recorded call.
//   SDL_SCRIPT_FRAMES  directory that gets each frame the program flips, as
//                      frame-N.ppm (N from 1).
//   SDL_SCRIPT_FAIL    init or video-mode: that call fails; offscreen: SDL
//                      names "offscreen" as its video driver.
#include <SDL.h>
#include <SDL_gfxPrimitives.h>

#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// State shared by every interposed call, built once from the environment: the event list and its
// cursor, the pointer positions and theirs, the trace file, the frame directory, the failure to
// script, and what the program's own calls leave behind for later ones to compare against.
struct Script {
    std::vector<std::string> events;
    std::size_t next = 0;
    // True whenever SDL_SCRIPT_EVENTS is set; only then does SDL_PollEvent hand out scripted
    // events instead of SDL's own.
    bool scripted = false;
    std::vector<std::pair<int, int>> pointer;
    std::size_t nextPointer = 0;
    FILE* trace = nullptr;
    std::string frames;
    std::string fail;
    // The surface from the last SDL_SetVideoMode that went through; surfaceName and SDL_MapRGB
    // compare against it by pointer.
    SDL_Surface* screen = nullptr;
    // The pixel value of the program's latest SDL_MapRGB; it starts at 0, so a fill with 0 before
    // any mapping is also traced as "mapped".
    Uint32 mapped = 0;
    // Numbers the flipped frames; it is incremented before use, so the first frame is frame-1.
    long flips = 0;
};

// The items of a list: "a,b,c" split at the separator.
std::vector<std::string> split(const std::string& list, char separator) {
    std::vector<std::string> items;
    std::stringstream in(list);
    // getline keeps empty items between separators ("a,,b" gives three) but yields none for an
    // empty list and none after a trailing separator.
    for (std::string item; std::getline(in, item, separator);) {
        items.push_back(item);
    }
    return items;
}

// A function-local static, so the environment is read once, on the first interposed call,
// whichever that is.
Script& script() {
    static Script s = [] {
        Script made;
        if (const char* events = std::getenv("SDL_SCRIPT_EVENTS")) {
            made.scripted = true;
            for (const std::string& item : split(events, ',')) {
                // "keydown:a*3" has its star at 9, so times is atoi("3") = 3 and "keydown:a" is
                // pushed three times; without a star substr(0, npos) keeps the whole item, and a
                // count that reads as 0 drops it.
                const auto star = item.find('*');
                const int times =
                    star == std::string::npos ? 1 : std::atoi(item.c_str() + star + 1);
                for (int i = 0; i < times; ++i) {
                    made.events.push_back(item.substr(0, star));
                }
            }
        }
        if (const char* pointer = std::getenv("SDL_SCRIPT_POINTER")) {
            for (const std::string& at : split(pointer, ',')) {
                const std::vector<std::string> xy = split(at, ':');
                // "683:384" becomes (683, 384); an item without a colon makes xy.at(1) throw
                // std::out_of_range.
                made.pointer.emplace_back(std::atoi(xy.at(0).c_str()), std::atoi(xy.at(1).c_str()));
            }
        }
        if (const char* path = std::getenv("SDL_SCRIPT_TRACE")) {
            // Opened for writing, so an earlier trace at that path is truncated; if it cannot be
            // opened, trace stays null and nothing is traced.
            made.trace = std::fopen(path, "w");
        }
        if (const char* frames = std::getenv("SDL_SCRIPT_FRAMES")) {
            made.frames = frames;
        }
        if (const char* fail = std::getenv("SDL_SCRIPT_FAIL")) {
            made.fail = fail;
        }
        return made;
    }();
    return s;
}

// True when the function that called the interposed one lies in the program
// itself rather than in one of the libraries.
bool fromProgram(void* caller) {
    // dladdr gives the base of the object holding an address; AT_PHDR points into the main
    // executable's program headers, so equal bases mean the caller is in the program, and a failed
    // lookup counts as not.
    Dl_info callerInfo{};
    Dl_info programInfo{};
    return dladdr(caller, &callerInfo) != 0 &&
           dladdr(reinterpret_cast<void*>(getauxval(AT_PHDR)), &programInfo) != 0 &&
           callerInfo.dli_fbase == programInfo.dli_fbase;
}

// RTLD_NEXT finds the next definition after this preloaded library, which is the one in SDL or
// SDL_gfx that this one hides.
template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void writeTrace(const std::string& line) {
    if (FILE* trace = script().trace) {
        std::fprintf(trace, "%s\n", line.c_str());
        // Flushed per line so the trace is complete even when SDL_PollEvent ends the process with
        // _exit, which skips stdio's flushing.
        std::fflush(trace);
    }
}

// Traces a call that the program made; calls from the libraries go untraced.
void record(void* caller, const std::string& line) {
    // The trace check comes first so the two dladdr lookups are made only when a trace is being
    // written.
    if (script().trace != nullptr && fromProgram(caller)) {
        writeTrace(line);
    }
}

std::string surfaceName(const SDL_Surface* surface) {
    // Only the current screen is "screen"; a null surface and every other surface are "other".
    return surface != nullptr && surface == script().screen ? "screen" : "other";
}

SDLKey keySym(const std::string& name) {
    static const std::map<std::string, int> names = {
        {"escape", SDLK_ESCAPE}, {"a", SDLK_a}, {"q", SDLK_q}, {"space", SDLK_SPACE}};
    const auto known = names.find(name);
    // Known names map to their keysyms; anything else goes through atoi, so "13" becomes key 13
    // and an unknown word becomes 0.
    return static_cast<SDLKey>(known != names.end() ? known->second : std::atoi(name.c_str()));
}

SDLMod keyMods(const std::string& list) {
    int mods = KMOD_NONE;
    // Substring tests, so "shift+ctrl" and "ctrl+shift" both give left shift plus left ctrl, and
    // any modifier is reported as its left-side key.
    mods |= list.find("shift") != std::string::npos ? KMOD_LSHIFT : 0;
    mods |= list.find("ctrl") != std::string::npos ? KMOD_LCTRL : 0;
    mods |= list.find("alt") != std::string::npos ? KMOD_LALT : 0;
    return static_cast<SDLMod>(mods);
}

// Fills event from one script item; false for "none".
bool makeEvent(const std::string& item, SDL_Event* event) {
    // Zeroed first so that every field an item does not set reads as 0.
    std::memset(event, 0, sizeof *event);
    const std::vector<std::string> part = split(item, ':');
    const std::string& kind = part.at(0);
    if (kind == "none") {
        return false;
    }
    if (kind == "keydown" || kind == "keyup") {
        event->type = kind == "keydown" ? SDL_KEYDOWN : SDL_KEYUP;
        event->key.state = kind == "keydown" ? SDL_PRESSED : SDL_RELEASED;
        event->key.keysym.sym = keySym(part.at(1));
        event->key.keysym.mod = keyMods(part.size() > 2 ? part[2] : "");
        // Every scripted key gets this scancode and unicode value, whatever its SYM.
        event->key.keysym.scancode = 9;
        event->key.keysym.unicode = 27;
        return true;
    }
    static const std::map<std::string, Uint8> types = {{"quit", SDL_QUIT},
                                                       {"motion", SDL_MOUSEMOTION},
                                                       {"buttondown", SDL_MOUSEBUTTONDOWN},
                                                       {"buttonup", SDL_MOUSEBUTTONUP},
                                                       {"active", SDL_ACTIVEEVENT},
                                                       {"expose", SDL_VIDEOEXPOSE},
                                                       {"user", SDL_USEREVENT}};
    // A kind not in the table makes at() throw std::out_of_range.
    event->type = types.at(kind);
    if (event->type == SDL_MOUSEMOTION) {
        // Motion events carry a fixed position; where the program sees the pointer comes from
        // SDL_GetMouseState instead.
        event->motion.x = 100;
        event->motion.y = 200;
    }
    if (event->type == SDL_MOUSEBUTTONDOWN || event->type == SDL_MOUSEBUTTONUP) {
        event->button.button = SDL_BUTTON_LEFT;
    }
    return true;
}

// Writes the screen as it is about to be shown to frame-N.ppm, if frames
// were asked for: "P6 WIDTH HEIGHT 255" and RGB.
void writeFrame(SDL_Surface* screen, long number) {
    const std::string& dir = script().frames;
    // Without a frame directory, or before there is a screen, no frame is written; a file that
    // cannot be opened skips just that frame.
    if (dir.empty() || screen == nullptr) {
        return;
    }
    FILE* out = std::fopen((dir + "/frame-" + std::to_string(number) + ".ppm").c_str(), "wb");
    if (out == nullptr) {
        return;
    }
    std::fprintf(out, "P6 %d %d 255\n", screen->w, screen->h);
    // Locked around the read so that the pixels pointer is valid for any surface SDL hands back.
    SDL_LockSurface(screen);
    const int bytes = screen->format->BytesPerPixel;
    for (int y = 0; y < screen->h; ++y) {
        const auto* row = static_cast<const Uint8*>(screen->pixels) + y * screen->pitch;
        for (int x = 0; x < screen->w; ++x) {
            Uint32 value = 0;
            // Copies BytesPerPixel bytes into the low-addressed bytes of a zeroed word, which on a
            // little-endian machine is the pixel value; SDL_GetRGB then unpacks it through the
            // screen's format, so 0x00ff8000 in a 0xff0000/0x00ff00/0x0000ff format gives 255,
            // 128, 0.
            std::memcpy(&value, row + x * bytes, static_cast<std::size_t>(bytes));
            Uint8 rgb[3];
            SDL_GetRGB(value, screen->format, &rgb[0], &rgb[1], &rgb[2]);
            std::fwrite(rgb, 1, sizeof rgb, out);
        }
    }
    SDL_UnlockSurface(screen);
    std::fclose(out);
}

// Records a primitive of the scene by name and surface, then draws it for real.
template <typename... Args>
int draw(void* caller, const char* name, SDL_Surface* dst, Args... args) {
    // Traces "NAME screen" or "NAME other", the form frame_loop_test folds into drawScene when it
    // ends in " screen", then calls the real function of that name with the arguments unchanged
    // and returns its result.
    record(caller, std::string(name) + " " + surfaceName(dst));
    return real<int (*)(SDL_Surface*, Args...)>(name)(dst, args...);
}

} // namespace

extern "C" {

int SDL_Init(Uint32 flags) {
    char line[64];
    std::snprintf(line, sizeof line, "SDL_Init 0x%x", flags);
    // Traced before the scripted failure so a failing start-up still shows the call; flags print
    // in hex, so SDL_INIT_VIDEO appears as "SDL_Init 0x20".
    record(__builtin_return_address(0), line);
    if (script().fail == "init") {
        // The message the program reads back through SDL_GetError.
        SDL_SetError("scripted failure");
        return -1;
    }
    return real<int (*)(Uint32)>("SDL_Init")(flags);
}

char* SDL_VideoDriverName(char* name, int length) {
    record(__builtin_return_address(0), "SDL_VideoDriverName");
    // Writes "offscreen", cut to length, into the caller's buffer without asking SDL at all.
    if (script().fail == "offscreen" && name != nullptr && length > 0) {
        std::snprintf(name, static_cast<std::size_t>(length), "offscreen");
        return name;
    }
    return real<char* (*)(char*, int)>("SDL_VideoDriverName")(name, length);
}

Uint8 SDL_EventState(Uint8 type, int state) {
    record(__builtin_return_address(0),
           "SDL_EventState " + std::to_string(type) + " " + std::to_string(state));
    // The SDL_QUERY calls made by SDL_PollEvent below also land here, but come from this library,
    // so record leaves them out of the trace.
    return real<Uint8 (*)(Uint8, int)>("SDL_EventState")(type, state);
}

SDL_Surface* SDL_SetVideoMode(int width, int height, int bpp, Uint32 flags) {
    char line[96];
    std::snprintf(line, sizeof line, "SDL_SetVideoMode %d %d %d 0x%x", width, height, bpp, flags);
    record(__builtin_return_address(0), line);
    // On a scripted failure script().screen stays as it was, so later calls still name no surface
    // "screen".
    if (script().fail == "video-mode") {
        SDL_SetError("scripted failure");
        return nullptr;
    }
    SDL_Surface* surface = real<SDL_Surface* (*)(int, int, int, Uint32)>("SDL_SetVideoMode")(
        width, height, bpp, flags);
    script().screen = surface;
    return surface;
}

void SDL_WM_SetCaption(const char* title, const char* icon) {
    // A null title or icon is traced as the word "null".
    record(__builtin_return_address(0), std::string("SDL_WM_SetCaption ") +
                                            (title != nullptr ? title : "null") + " " +
                                            (icon != nullptr ? icon : "null"));
    real<void (*)(const char*, const char*)>("SDL_WM_SetCaption")(title, icon);
}

int SDL_PollEvent(SDL_Event* event) {
    Script& s = script();
    void* caller = __builtin_return_address(0);
    // SDL_PollEvent calls from SDL itself, and all calls when nothing is scripted, get SDL's real
    // queue.
    if (!s.scripted || !fromProgram(caller)) {
        return real<int (*)(SDL_Event*)>("SDL_PollEvent")(event);
    }
    // The real pump still runs so SDL's own state, such as the pointer that SDL_GetMouseState
    // reads, is updated as on a real poll.
    SDL_PumpEvents(); // keep SDL serviced as a real poll would
    std::string item;
    bool taken = false;
    // Items are taken until one is "none" or of a kind not ignored: with motion ignored,
    // "motion,motion,quit" is used up by one call that returns quit and traces "SDL_PollEvent
    // quit".
    do {
        if (s.next == s.events.size()) {
            writeTrace("script exhausted");
            // A run that polls past its script ends here with status 99, so a test sees it instead
            // of the program waiting for events.
            _exit(99);
        }
        item = s.events[s.next++];
        taken = makeEvent(item, event);
    } while (taken && SDL_EventState(event->type, SDL_QUERY) == SDL_IGNORE);
    writeTrace("SDL_PollEvent " + (taken ? item : std::string("empty")));
    return taken ? 1 : 0;
}

Uint32 SDL_MapRGB(const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b) {
    // The real mapping runs for every caller; only the program's calls update mapped and are
    // traced.
    const Uint32 pixel = real<Uint32 (*)(const SDL_PixelFormat*, Uint8, Uint8, Uint8)>(
        "SDL_MapRGB")(format, r, g, b);
    if (fromProgram(__builtin_return_address(0))) {
        Script& s = script();
        s.mapped = pixel;
        // The format is matched by pointer against the screen's own format.
        const bool screenFormat = s.screen != nullptr && format == s.screen->format;
        writeTrace(std::string("SDL_MapRGB ") + (screenFormat ? "screen" : "other") + " " +
                   std::to_string(r) + " " + std::to_string(g) + " " + std::to_string(b));
    }
    return pixel;
}

int SDL_FillRect(SDL_Surface* dst, SDL_Rect* rect, Uint32 color) {
    record(__builtin_return_address(0),
           "SDL_FillRect " + surfaceName(dst) + (rect == nullptr ? " whole" : " part") +
               (color == script().mapped ? " mapped" : " " + std::to_string(color)));
    return real<int (*)(SDL_Surface*, SDL_Rect*, Uint32)>("SDL_FillRect")(dst, rect, color);
}

Uint8 SDL_GetMouseState(int* x, int* y) {
    void* caller = __builtin_return_address(0);
    record(caller, "SDL_GetMouseState");
    // The real call still runs, so the buttons are SDL's own and library callers see SDL's
    // position.
    const Uint8 buttons = real<Uint8 (*)(int*, int*)>("SDL_GetMouseState")(x, y);
    Script& s = script();
    if (!s.pointer.empty() && fromProgram(caller)) {
        // Each program call takes the next position and then stays on the last: with
        // "683:384,900:600" the calls get (683, 384), (900, 600), (900, 600) and so on.
        const auto& [atX, atY] = s.pointer.at(std::min(s.nextPointer++, s.pointer.size() - 1));
        if (x != nullptr) {
            *x = atX;
        }
        if (y != nullptr) {
            *y = atY;
        }
    }
    return buttons;
}

int SDL_Flip(SDL_Surface* screen) {
    void* caller = __builtin_return_address(0);
    record(caller, "SDL_Flip " + surfaceName(screen));
    if (fromProgram(caller)) {
        // The frame is written before the real flip, from the surface as the program left it, and
        // only for the program's own flips.
        writeFrame(screen, ++script().flips);
    }
    return real<int (*)(SDL_Surface*)>("SDL_Flip")(screen);
}

void SDL_Quit() {
    record(__builtin_return_address(0), "SDL_Quit");
    real<void (*)()>("SDL_Quit")();
}

int pixelRGBA(SDL_Surface* dst, Sint16 x, Sint16 y, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    // Each wrapper passes its own return address, so whether the call is traced depends on who
    // called the SDL_gfx function, not on draw.
    return draw(__builtin_return_address(0), "pixelRGBA", dst, x, y, r, g, b, a);
}

int lineRGBA(SDL_Surface* dst, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r, Uint8 g,
             Uint8 b, Uint8 a) {
    return draw(__builtin_return_address(0), "lineRGBA", dst, x1, y1, x2, y2, r, g, b, a);
}

int rectangleRGBA(SDL_Surface* dst, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r, Uint8 g,
                  Uint8 b, Uint8 a) {
    return draw(__builtin_return_address(0), "rectangleRGBA", dst, x1, y1, x2, y2, r, g, b, a);
}

int boxRGBA(SDL_Surface* dst, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Uint8 r, Uint8 g, Uint8 b,
            Uint8 a) {
    return draw(__builtin_return_address(0), "boxRGBA", dst, x1, y1, x2, y2, r, g, b, a);
}

int trigonRGBA(SDL_Surface* dst, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Sint16 x3, Sint16 y3,
               Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    return draw(__builtin_return_address(0), "trigonRGBA", dst, x1, y1, x2, y2, x3, y3, r, g, b, a);
}

int filledTrigonRGBA(SDL_Surface* dst, Sint16 x1, Sint16 y1, Sint16 x2, Sint16 y2, Sint16 x3,
                     Sint16 y3, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    return draw(__builtin_return_address(0), "filledTrigonRGBA", dst, x1, y1, x2, y2, x3, y3, r, g,
                b, a);
}

int ellipseRGBA(SDL_Surface* dst, Sint16 x, Sint16 y, Sint16 rx, Sint16 ry, Uint8 r, Uint8 g,
                Uint8 b, Uint8 a) {
    return draw(__builtin_return_address(0), "ellipseRGBA", dst, x, y, rx, ry, r, g, b, a);
}

int filledEllipseRGBA(SDL_Surface* dst, Sint16 x, Sint16 y, Sint16 rx, Sint16 ry, Uint8 r, Uint8 g,
                      Uint8 b, Uint8 a) {
    return draw(__builtin_return_address(0), "filledEllipseRGBA", dst, x, y, rx, ry, r, g, b, a);
}

int polygonRGBA(SDL_Surface* dst, const Sint16* vx, const Sint16* vy, int n, Uint8 r, Uint8 g,
                Uint8 b, Uint8 a) {
    return draw(__builtin_return_address(0), "polygonRGBA", dst, vx, vy, n, r, g, b, a);
}

int filledPolygonRGBA(SDL_Surface* dst, const Sint16* vx, const Sint16* vy, int n, Uint8 r, Uint8 g,
                      Uint8 b, Uint8 a) {
    return draw(__builtin_return_address(0), "filledPolygonRGBA", dst, vx, vy, n, r, g, b, a);
}

} // extern "C"
