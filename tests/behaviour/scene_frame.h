#ifndef QUORVANE_TESTS_SCENE_FRAME_H
#define QUORVANE_TESTS_SCENE_FRAME_H

// One frame as the program draws it, on a 32-bit surface of its own: black,
// then drawScene with the pointer put in place through SDL on its dummy
// driver.
#include "scene.h"
#include "scene_probes.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// SDL's video on the dummy driver, with a window for the pointer to live in;
// an empty string, or what failed. The dummy display is smaller than
// 1366x768, so a full-screen mode would be scaled down and the pointer would
// not reach all of the surface: the window is not full screen.
inline std::string startDummyVideo() {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return std::string("SDL_Init: ") + SDL_GetError();
    }
    if (SDL_SetVideoMode(SURFACE_WIDTH, SURFACE_HEIGHT, 0, 0) == nullptr) {
        return std::string("SDL_SetVideoMode: ") + SDL_GetError();
    }
    return "";
}

class SceneFrame {
  public:
    SceneFrame()
        : surface_(SDL_CreateRGBSurface(SDL_SWSURFACE, SURFACE_WIDTH, SURFACE_HEIGHT, 32, 0xff0000,
                                        0x00ff00, 0x0000ff, 0)) {}
    ~SceneFrame() {
        SDL_FreeSurface(surface_);
    }
    SceneFrame(const SceneFrame&) = delete;
    SceneFrame& operator=(const SceneFrame&) = delete;

    // An empty string, or why there is no surface.
    std::string made() const {
        return surface_ != nullptr ? "" : std::string("no surface: ") + SDL_GetError();
    }

    // Draws the frame with the pointer at (x, y); an empty string, or where
    // SDL put the pointer instead.
    std::string drawWithPointerAt(int x, int y) {
        SDL_WarpMouse(static_cast<Uint16>(x), static_cast<Uint16>(y));
        SDL_PumpEvents();
        int atX = -1;
        int atY = -1;
        SDL_GetMouseState(&atX, &atY);
        if (atX != x || atY != y) {
            return "the pointer went to " + std::to_string(atX) + ", " + std::to_string(atY) +
                   ", not " + std::to_string(x) + ", " + std::to_string(y);
        }
        SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
        drawScene(surface_);
        return "";
    }

    Rgb pixel(int x, int y) const {
        if (!onSurface(x, y)) {
            return BLACK;
        }
        const auto* row = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch;
        Uint32 value = 0;
        std::memcpy(&value, row + x * 4, sizeof value);
        return {static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff),
                static_cast<int>(value & 0xff)};
    }

    // Reads the surface as it is at the time of each reading.
    PixelReader reader() const {
        return [this](int x, int y) { return pixel(x, y); };
    }

    std::vector<Uint8> pixels() const {
        const auto* begin = static_cast<const Uint8*>(surface_->pixels);
        return {begin, begin + surface_->pitch * surface_->h};
    }

  private:
    SDL_Surface* surface_;
};

#endif
