# shellcheck shell=bash
# Shared by the scripts in this folder; source it, do not run it.

# What the scripts install is written in one place, the Debian package's
# build dependencies in debian/control (Build-Depends, with build-essential,
# which Debian takes as given): the program's build unmarked, the tests'
# tools under <!nocheck>, and the tools of the other builds and runs under
# the package's own build profiles (pkg.quorvane.*), which debian/control
# lists. ensure_build_depends and ensure_program_needs below install what is
# missing of them.

have() { command -v "$1" >/dev/null; }

# Runs a command as root: directly when we are, through sudo otherwise.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif have sudo; then
        sudo "$@"
    else
        echo "$0: not root and no sudo to run: $*" >&2
        return 1
    fi
}

# Installs WHAT (a list of Debian dependencies, ", " between them) with
# apt-get ARGS... (satisfy, build-dep), saying so first and nothing more
# unless it fails. Without apt-get, tells what to install by hand and ends
# the script.
apt_install() {
    local what=$1
    shift
    if ! have apt-get; then
        echo "$0: no apt-get here; install by hand the equivalents of these Debian packages:" >&2
        echo "  ${what//, /$'\n'  }" >&2
        exit 1
    fi
    echo "$0: installing $what"
    local log
    log=$(mktemp)
    if ! { as_root apt-get update -qq &&
        as_root env DEBIAN_FRONTEND=noninteractive apt-get -y -qq --no-install-recommends \
            -o DPkg::Lock::Timeout=600 "$@"; } >"$log" 2>&1; then
        cat "$log" >&2
        rm -f "$log"
        exit 1
    fi
    rm -f "$log"
}

# debian/control's Build-Depends, one dependency a line.
build_depends() {
    awk '/^#/ { next } /^[^ \t]/ { field = sub(/^Build-Depends:/, "") } field' debian/control |
        tr '\n' , | tr -s ', ' | tr , '\n' | sed 's/^ //; s/ $//; /^$/d'
}

# Of the build dependencies on standard input (one a line), those that are
# not installed as dpkg-checkbuilddeps OPTIONS... sees them (-a ARCH, -P
# PROFILES), ", " between them and without their build profiles; fails where
# there is no dpkg-checkbuilddeps to ask.
unmet() {
    have dpkg-checkbuilddeps || return 1
    local dep list=
    while read -r dep; do
        dpkg-checkbuilddeps "$@" -d "$dep" debian/control 2>/dev/null || list+="${dep%% <*}, "
    done
    echo "${list%, }"
}

# Of the build dependencies on standard input (one a line), those that the
# build profiles PROFILES (comma-separated) take, one a line without their
# profiles: as dpkg reads them, for where there is no dpkg. A dependency is
# taken when it has no <...>, or when all of the terms in one of them hold
# ("name": the profile is on; "!name": it is off).
for_profiles() {
    awk -v on=",$1," '
        match($0, / <[^<=].*>$/) {
            formula = substr($0, RSTART + 2, RLENGTH - 3)
            $0 = substr($0, 1, RSTART - 1)
            groups = split(formula, group, /> *</)
            for (g = 1; g <= groups; g++) {
                holds = 1
                terms = split(group[g], term, " ")
                for (t = 1; t <= terms; t++) {
                    off = sub(/^!/, "", term[t])
                    if ((index(on, "," term[t] ",") > 0) == off) holds = 0
                }
                if (holds) { print; next }
            }
            next
        }
        { print }'
}

# Installs what is missing of the Debian package's build dependencies, as
# dpkg-buildpackage checks them; silent when nothing is. Takes
# dpkg-checkbuilddeps' and apt-get's options: -a ARCH for a cross-build
# (first), -P PROFILES (comma-separated build profiles: nocheck, or those of
# debian/control).
ensure_build_depends() {
    ! have dpkg-checkbuilddeps || ! dpkg-checkbuilddeps "$@" 2>/dev/null || return 0
    local missing profiles=
    [ "${*: -2:1}" != -P ] || profiles=${*: -1}
    missing=$({ echo build-essential:native; build_depends; } | unmet "$@") ||
        missing=$({ echo build-essential; build_depends; } | for_profiles "$profiles" | paste -sd ,)
    [ "${1:-}" != -a ] || missing+=" for $2"
    apt_install "${missing//,/, }" build-dep "$@" "$PWD"
}

# Installs what is missing of what the program's own build needs, and of the
# tools that the build profiles PROFILES (comma-separated, pkg.quorvane.*)
# add to it: the package's build dependencies that nocheck and PROFILES take,
# without the package build's tools (debhelper), and build-essential; silent
# when nothing is. Where there is neither apt nor dpkg to look for them, it
# names them and leaves the rest to the build.
ensure_program_needs() {
    local needs missing
    needs=$({ echo build-essential; build_depends | grep -v '^debhelper'; } |
        for_profiles "nocheck${1:+,$1}" | paste -sd ,)
    ! have dpkg-checkbuilddeps || ! dpkg-checkbuilddeps -d "$needs" debian/control 2>/dev/null || return 0
    if ! missing=$(tr , '\n' <<<"$needs" | unmet); then
        if ! have apt-get; then
            echo "$0: no dpkg here to look for what the build needs; it needs the equivalents of these Debian packages:" >&2
            echo "  ${needs//,/$'\n'  }" >&2
            return 0
        fi
        missing=${needs//,/, }
    fi
    apt_install "$missing" satisfy "$needs"
}

# Copies this tree (the working directory) into DEST. In a git checkout, with
# git at hand: the files that git tracks, as they are now, and nothing else
# that lies here (it says how many files it leaves out that git does not
# track and does not ignore). Elsewhere, as in a copy of the tree without
# git's data, the tree as it is, without builds, packages and fetched
# sources. Further
# arguments are tar's (--exclude=...).
copy_tree() {
    local dest=$1
    shift
    if have git && [ "$(git rev-parse --show-prefix 2>/dev/null)" = "" ] &&
        git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        local untracked
        untracked=$(git ls-files --others --exclude-standard | wc -l)
        [ "$untracked" -eq 0 ] ||
            echo "$0: leaving out $untracked files that git does not track (git status lists them)" >&2
        # The tracked files that are here: one deleted but not yet committed is not.
        git ls-files -z --cached | while IFS= read -r -d '' file; do
            [ ! -e "$file" ] && [ ! -L "$file" ] || printf './%s\0' "$file"
        done | tar -c --null --no-recursion "$@" -T - | tar -x -C "$dest"
    else
        # What .gitignore leaves out: builds, packages, the fetched sources.
        tar -c --exclude=./.git --exclude='./build*' --exclude=./dist --exclude='./third_party/*' \
            "$@" . | tar -x -C "$dest"
        mkdir -p "$dest/third_party"
        cp third_party/pins "$dest/third_party/"
    fi
}
