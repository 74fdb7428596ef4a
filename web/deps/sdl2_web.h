/* Included first in every source of SDL2 here: SDL2's API under the names of
   its implementation (sdl2_renames.h, made from SDL2's own list of them),
   and what an older Emscripten lacks. */
#include "sdl2_renames.h"

#include <emscripten/em_js.h>

/* Emscripten 3.1.6 has no EM_JS_DEPS, and has the functions that SDL2's
   EM_JS code names with it in every module. */
#ifndef EM_JS_DEPS
#define EM_JS_DEPS(tag, deps)
#endif
