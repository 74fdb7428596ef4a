# Cross-builds for 64-bit Windows (x86_64) with mingw-w64 on a Debian or
# Ubuntu machine, against SDL 1.2 (sdl12-compat), SDL2 and SDL_gfx built for
# Windows into a prefix of their own, WINDOWS_DEPS: build-windows/deps in this
# checkout by default, where scripts/package-windows builds the libraries
# (with this file) before the program (with the preset windows:
# cmake --preset windows && cmake --build build-windows/quorvane). pkg-config
# looks there and nowhere else.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build-windows/deps" CACHE PATH
    "Prefix of the libraries built for Windows")
get_filename_component(WINDOWS_DEPS "${WINDOWS_DEPS}" ABSOLUTE)
# The linker orders a program's imports by the paths of the import libraries,
# which would put the libraries built here before or after Windows' own (in
# /usr) depending on where this checkout is. Through /proc/self/root they
# come first wherever it is.
if(EXISTS /proc/self/root AND NOT WINDOWS_DEPS MATCHES "^/proc/self/root/")
  set(WINDOWS_DEPS "/proc/self/root${WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${WINDOWS_DEPS}/lib/pkgconfig")

# The compiler's own run-time libraries go into each binary, so that only the
# libraries built above sit beside the program. No time stamp in the PE
# headers: the same sources give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -Wl,--no-insert-timestamp")
