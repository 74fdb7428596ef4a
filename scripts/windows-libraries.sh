# shellcheck shell=bash
# shellcheck disable=SC2154 # the package script's variables, named below
# How scripts/package-windows builds SDL2, sdl12-compat and SDL_gfx for
# Windows ($host) into the prefix $deps, from the checked sources in $sources, with
# the toolchain file $toolchain, in $build; $prefix_map keeps the checkout's
# path out of them. Sourced by it: its libraries are built anew when this
# file changes.

# SDL2 with the parts that sdl12-compat uses for the program: video, events,
# timers and threads; no audio, joystick, haptic or sensor support, which the
# program never starts.
build_sdl2() {
    local src=$build/deps-src/SDL2
    unpack_source SDL2 "$sources" "$build/deps-src" "$src"
    cmake -S "$src" -B "$build/deps-build/SDL2" --toolchain "$toolchain" --log-level=WARNING \
        -DWINDOWS_DEPS="$deps" -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS="$prefix_map" -DSDL_STATIC=OFF -DSDL_TEST=OFF -DSDL_CCACHE=OFF \
        -DSDL_AUDIO=OFF -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF -DSDL_SENSOR=OFF
    cmake --build "$build/deps-build/SDL2" -j "$jobs"
    cmake --install "$build/deps-build/SDL2"
    install -D -m 644 "$src/${SOURCE_LICENCE[SDL2]}" "$deps/share/licenses/LICENSE-SDL2.txt"
}

# sdl12-compat: SDL.dll, libSDLmain.a with the WinMain that calls the
# program's main, and the pkg-config module sdl.
build_sdl12() {
    local src=$build/deps-src/sdl12-compat
    unpack_source sdl12-compat "$sources" "$build/deps-src" "$src"
    cmake -S "$src" -B "$build/deps-build/sdl12-compat" --toolchain "$toolchain" --log-level=WARNING \
        -DWINDOWS_DEPS="$deps" -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_FLAGS="$prefix_map" -DSDL12TESTS=OFF
    # It says when it was built: when its sources were.
    SOURCE_DATE_EPOCH=$(source_time sdl12-compat "$build/deps-src") \
        cmake --build "$build/deps-build/sdl12-compat" -j "$jobs"
    cmake --install "$build/deps-build/sdl12-compat"
    install -D -m 644 "$src/${SOURCE_LICENCE[sdl12-compat]}" "$deps/share/licenses/LICENSE-sdl12-compat.txt"
}

# SDL_gfx through its own configure. Its MMX code is for SDL_imageFilter,
# which the program does not use, and asking for it would lower -O2 to -O.
build_gfx() {
    local src=$build/deps-src/SDL_gfx
    unpack_source SDL_gfx "$sources" "$build/deps-src" "$src"
    mkdir -p "$build/deps-build/SDL_gfx"
    (cd "$build/deps-build/SDL_gfx" &&
        "$src/configure" --quiet --host="$host" --prefix="$deps" --disable-static \
            --disable-mmx SDL_CONFIG="$deps/bin/sdl-config" CFLAGS="-O2 $prefix_map" \
            LDFLAGS="-static-libgcc -Wl,--no-insert-timestamp" &&
        make -j "$jobs" &&
        make install)
    install -D -m 644 "$src/${SOURCE_LICENCE[SDL_gfx]}" "$deps/share/licenses/LICENSE-SDL_gfx.txt"
}

# The three, one after the other.
build_windows_libraries() {
    build_sdl2
    build_sdl12
    build_gfx
}
