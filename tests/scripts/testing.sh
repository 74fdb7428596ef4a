# shellcheck shell=bash
# What the script tests share; source it with the tree's top as $1. Sets TOP
# and WORK, a folder of the test's own that goes on the way out; expect()
# compares, and finish() ends the test with whether every comparison held.
set -euo pipefail
# shellcheck disable=SC2034 # for the tests that source this
TOP=$(realpath "$1")
WORK=$(realpath "$(mktemp -d)")
trap 'rm -rf "$WORK"' EXIT
# No git repository above WORK: TMPDIR may lie in one.
export GIT_CEILING_DIRECTORIES=$WORK
failures=0

# expect CASE GOT WANT: says which case failed, and how.
expect() {
    if [ "$2" = "$3" ]; then
        echo "ok: $1"
    else
        printf 'FAILED: %s\n  got:  %s\n  want: %s\n' "$1" "$2" "$3" >&2
        failures=$((failures + 1))
    fi
}

finish() {
    [ "$failures" -eq 0 ] || { echo "$failures failed" >&2; exit 1; }
}
