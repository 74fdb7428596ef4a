# Builds for the web with Emscripten, whichever its version: its own
# toolchain file, from where em-config says it is, against SDL 1.2
# (sdl12-compat), SDL2 and SDL_gfx built for the web into a prefix of their
# own, WEB_DEPS: build-web/deps in this checkout by default, where
# scripts/package-web builds the libraries (web/deps, with this file) before
# the program (with the preset web:
# cmake --preset web && cmake --build --preset web).
execute_process(COMMAND em-config EMSCRIPTEN_ROOT OUTPUT_VARIABLE emscripten_root
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed OR NOT EXISTS "${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")
  message(FATAL_ERROR "no Emscripten: em-config EMSCRIPTEN_ROOT says '${emscripten_root}'")
endif()
include("${emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")

set(WEB_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-web/deps" CACHE PATH
    "Prefix of the libraries built for the web")
get_filename_component(WEB_DEPS "${WEB_DEPS}" ABSOLUTE)
# pkg-config looks there and nowhere else. (A newer Emscripten's toolchain
# file points it at Emscripten's own system, which has an sdl.pc of its own.)
set(ENV{PKG_CONFIG_LIBDIR} "${WEB_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "${WEB_DEPS}/lib/pkgconfig")
