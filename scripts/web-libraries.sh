# shellcheck shell=bash
# shellcheck disable=SC2154 # the package script's variables, named below
# How scripts/package-web builds SDL2, sdl12-compat and SDL_gfx for the web,
# as one prefix $deps of static libraries, with web/deps, from the checked
# sources in $sources, with the toolchain file $toolchain, in $build;
# $prefix_map keeps the checkout's path out of them. Sourced by it: its
# libraries are built anew when this file or web/deps changes.
build_web_libraries() {
    local name
    for name in "${SOURCE_NAMES[@]}"; do
        unpack_source "$name" "$sources" "$build/deps-src" "$build/deps-src/$name"
        install -D -m 644 "$build/deps-src/$name/${SOURCE_LICENCE[$name]}" \
            "$deps/share/licenses/LICENSE-$name.txt"
    done
    # sdl12-compat says when it was built: when its sources were.
    SOURCE_DATE_EPOCH=$(source_time sdl12-compat "$build/deps-src") \
        cmake -S "$top/web/deps" -B "$build/deps-build" --toolchain "$toolchain" --log-level=WARNING \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_C_FLAGS="$prefix_map" \
        -DSDL2_SOURCE="$build/deps-src/SDL2" -DSDL12_SOURCE="$build/deps-src/sdl12-compat" \
        -DGFX_SOURCE="$build/deps-src/SDL_gfx" -DSDL12_VERSION="${SOURCE_VERSION[sdl12-compat]}" \
        -DGFX_VERSION="${SOURCE_VERSION[SDL_gfx]}"
    cmake --build "$build/deps-build" -j "$jobs"
    cmake --install "$build/deps-build"
}
