#!/usr/bin/env bash
# Usage: tests/scripts/arguments_test.sh TOP
# The scripts that go to the top of the tree before they start take the
# arguments as the caller meant them, from wherever they are called:
# test-release, re-run through sudo when not root, keeps every argument and
# is found again however it was called; test-web, test-windows and run --web
# hand on SOURCES resolved against the caller's directory, not the tree's.
# Each runs as a copy in a tree of the test's own, with sudo, id and what
# the scripts hand SOURCES to (package-web, package-windows) standing in,
# each recording what it was given.
# shellcheck source=testing.sh
. "$(dirname "$0")/testing.sh"

tree=$WORK/tree caller=$WORK/caller record=$WORK/record
mkdir -p "$tree/scripts" "$tree/third_party" "$caller" "$WORK/bin"
for script in test-release test-web test-windows run sources.sh; do
    cp "$TOP/scripts/$script" "$tree/scripts/"
done
cp "$TOP/third_party/pins" "$tree/third_party/"
# What the scripts install is not this test's business.
cat >"$tree/scripts/lib.sh" <<'STUB'
ensure_build_depends() { :; }
ensure_program_needs() { :; }
STUB
# (The stand-ins' lines expand when they run.)
# shellcheck disable=SC2016
for stub in "$tree/scripts/package-web" "$tree/scripts/package-windows" "$WORK/bin/sudo"; do
    printf '#!/bin/sh\necho "in $PWD: $*" >"%s"\nexit 3\n' "$record" >"$stub"
    chmod +x "$stub"
done
# shellcheck disable=SC2016 # likewise
printf '#!/bin/sh\n[ "$1" = -u ] && echo 1000 || exec /usr/bin/id "$@"\n' >"$WORK/bin/id"
chmod +x "$WORK/bin/id"

# Each case: the command, called from $caller as ../tree/scripts/...; what
# the stand-in must have been given.
cases=(
    "test-release --without-web bookworm ../sources|in $caller: -- $tree/scripts/test-release --without-web bookworm ../sources"
    "test-release trixie|in $caller: -- $tree/scripts/test-release trixie"
    "test-web ../sources|in $tree: $WORK/sources"
    "test-web|in $tree: "
    "test-windows ../sources|in $tree: $WORK/sources"
    "run --web ../sources|in $tree: $WORK/sources"
    "run --web|in $tree: "
)
for case in "${cases[@]}"; do
    read -ra command <<<"${case%%|*}"
    rm -f "$record"
    (cd "$caller" && PATH=$WORK/bin:$PATH "../tree/scripts/${command[0]}" "${command[@]:1}") \
        >/dev/null 2>&1 || true
    expect "${case%%|*}" "$(cat "$record" 2>/dev/null || echo "nothing recorded")" "${case#*|}"
done
finish
