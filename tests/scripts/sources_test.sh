#!/usr/bin/env bash
# Usage: tests/scripts/sources_test.sh TOP
# What scripts/sources.sh promises without fetching or building anything:
# without a pin (third_party/pins missing, empty, or comments only) the
# scripts stop with one line instead of finding every source as pinned; the
# archives' files carry SOURCE_DATE_EPOCH, or else the last commit's time,
# or else 1980-01-01 with one line that says why. Runs on a copy of the
# scripts in a tree of the test's own, with git standing in where it must.
# shellcheck source=testing.sh
. "$(dirname "$0")/testing.sh"

tree=$WORK/tree
mkdir -p "$tree/third_party" "$WORK/sources"
cp -r "$TOP/scripts" "$tree/"

# Each case: what third_party/pins holds ("missing" for no file).
pins_cases=("missing" "" "# a comment, and no pin")
for pins in "${pins_cases[@]}"; do
    rm -f "$tree/third_party/pins"
    [ "$pins" = missing ] || printf '%s\n' "$pins" >"$tree/third_party/pins"
    status=0
    "$tree/scripts/fetch-sources" "$WORK/sources" >"$WORK/out" 2>"$WORK/err" || status=$?
    expect "pins '$pins': fetch-sources fails" "$status" 1
    expect "pins '$pins': prints nothing on its standard output" "$(cat "$WORK/out")" ""
    expect "pins '$pins': one line, naming the pins" \
        "$(wc -l <"$WORK/err") $(grep -c 'third_party/pins: missing or names no source' "$WORK/err")" "1 1"
done
cp "$TOP/third_party/pins" "$tree/third_party/"

# git stand-ins: one that gives a commit's time, one outside any checkout.
mkdir -p "$WORK/git-commit" "$WORK/git-none" "$WORK/no-git"
printf '#!/bin/sh\necho 1700000000\n' >"$WORK/git-commit/git"
printf '#!/bin/sh\necho "fatal: not a git repository" >&2\nexit 128\n' >"$WORK/git-none/git"
chmod +x "$WORK"/git-*/git
for dir in "$WORK"/git-* "$WORK/no-git"; do
    ln -s "$(command -v grep)" "$dir/grep"
done
# Each case: SOURCE_DATE_EPOCH, the folder that is all of PATH, the time
# archive_time gives, the line it says ("" for none).
date_cases=(
    "1234|no-git|1234|"
    "1234|git-commit|1234|"
    "|git-commit|1700000000|"
    "|git-none|315532800|tree: no last commit to date the archives by (git: fatal: not a git repository), nor SOURCE_DATE_EPOCH; they are dated 1980-01-01"
    "|no-git|315532800|tree: no git to date the archives by the last commit, nor SOURCE_DATE_EPOCH; they are dated 1980-01-01"
)
for case in "${date_cases[@]}"; do
    IFS='|' read -r epoch path time said <<<"$case"
    got=$(cd "$tree" && env -i PATH="$WORK/$path" SOURCE_DATE_EPOCH="$epoch" "$BASH" -c \
        '. scripts/lib.sh && . scripts/sources.sh && archive_time' tree 2>"$WORK/err")
    expect "SOURCE_DATE_EPOCH '$epoch', $path: the time" "$got" "$time"
    expect "SOURCE_DATE_EPOCH '$epoch', $path: what it says" "$(cat "$WORK/err")" "$said"
done
finish
