/* SDL2's SDL_thread.c under the names that the rest of this SDL2 has
   (sdl2_renames.h): it gives its thread calls the names of their
   implementation only where SDL's dynamic API is on, so here it is built as
   if it were. */
#include "SDL_internal.h"

#undef SDL_DYNAMIC_API
#define SDL_DYNAMIC_API 1
#include "thread/SDL_thread.c"
