/* sdl12-compat loads SDL2 at run time, by name: dlopen() of SDL2's library
   and dlsym() of each function that it uses. A web page is one module, with
   SDL2 linked in under the names of its implementation (sdl2_renames.h);
   this answers those calls from it, for the functions that SDL20_syms.h
   lists. sdl12-compat's calls come here through macros (CMakeLists.txt). */
#include "SDL.h"
#include "SDL_syswm.h"
#include "SDL_vulkan.h"

#include <string.h>

static const struct {
    const char *name;
    void *address;
} sdl2_functions[] = {
#define SDL20_SYM(rc, fn, params, args, ret) {"SDL_" #fn, (void *)SDL_##fn},
#include "SDL20_syms.h"
#undef SDL20_SYM
};

/* The library that sdl12-compat asks for, by the name that it asks with. */
static const char sdl2_library[] = "libSDL2-2.0.so.0";

void *sdl2_loader_open(const char *name, int flags)
{
    (void)flags;
    return name != NULL && strcmp(name, sdl2_library) == 0 ? (void *)sdl2_library : NULL;
}

void *sdl2_loader_symbol(void *library, const char *name)
{
    size_t i;
    if (library != sdl2_library) {
        return NULL;
    }
    for (i = 0; i < sizeof sdl2_functions / sizeof sdl2_functions[0]; ++i) {
        if (strcmp(sdl2_functions[i].name, name) == 0) {
            return sdl2_functions[i].address;
        }
    }
    return NULL;
}

int sdl2_loader_close(void *library)
{
    (void)library;
    return 0;
}
