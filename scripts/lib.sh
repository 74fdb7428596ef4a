# Shared by the scripts in this folder; source it, do not run it.

# What the program's build needs is written in one place, the Debian package's
# build dependencies in debian/control (Build-Depends, with build-essential,
# which Debian takes as given): ensure_build_depends and ensure_program_needs
# below install what is missing of them. What else the scripts need is listed
# here, each as a shell test that passes when it is there and, after "=>", the
# Debian dependency that brings it ("a | b" takes the first that the
# distribution has).
TEST_NEEDS=(
    "module libpng => libpng-dev"
    "module benchmark => libbenchmark-dev"
    "module x11 => libx11-dev"
    "module xtst => libxtst-dev"
    "module xdamage => libxdamage-dev"
    "have Xvfb && have xvfb-run => xvfb"
    "have xauth => xauth" # xvfb-run's, which xvfb only recommends
    "have xdotool => xdotool"
    "have xprop => x11-utils"
    "have openbox => openbox"
    "module wayland-client => libwayland-dev"
    "module xkbcommon => libxkbcommon-dev"
    "module nlohmann_json => nlohmann-json3-dev"
    "have sway => sway"
    "have Xwayland => xwayland"
    "have xhost => x11-xserver-utils"
    "have grim => grim"
    "have valgrind => valgrind"
    "have clang-format => clang-format"
    "have clang-tidy => clang-tidy"
    "have cppcheck => cppcheck"
)
# What scripts/package needs beyond the package's build dependencies.
PACKAGE_NEEDS=(
    "have lintian => lintian"
)
# The validators of the installed data files, and the package build.
DATA_NEEDS=(
    "have desktop-file-validate => desktop-file-utils"
    "have appstreamcli => appstream"
    "have man => man-db"
    "${PACKAGE_NEEDS[@]}"
)
SCREENSHOT_NEEDS=(
    "have xvfb-run => xvfb"
    "have xauth => xauth" # xvfb-run's, which xvfb only recommends
    "have xdotool => xdotool"
    "have xwd => x11-apps"
    "imagemagick => imagemagick"
)

have() { command -v "$1" >/dev/null; }
module() { pkg-config --exists "$1" 2>/dev/null; }
imagemagick() { convert -version 2>/dev/null | grep -q ImageMagick; }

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

# Installs what is missing of the given needs; silent when nothing is.
ensure_needs() {
    local need missing=()
    for need in "$@"; do
        eval "${need% => *}" || missing+=("${need#* => }")
    done
    [ ${#missing[@]} -gt 0 ] || return 0
    local list
    printf -v list '%s, ' "${missing[@]}"
    apt_install "${list%, }" satisfy "${missing[@]}"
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

# Installs what is missing of the Debian package's build dependencies, as
# dpkg-buildpackage checks them; silent when nothing is. Takes
# dpkg-checkbuilddeps' and apt-get's options: -a ARCH for a cross-build
# (first), -P PROFILES (comma-separated build profiles, such as nocheck).
ensure_build_depends() {
    ! have dpkg-checkbuilddeps || ! dpkg-checkbuilddeps "$@" 2>/dev/null || return 0
    local missing
    missing=$({ echo build-essential:native; build_depends; } | unmet "$@") ||
        missing="build-essential and the build dependencies in debian/control"
    [ "${1:-}" != -a ] || missing+=" for $2"
    apt_install "$missing" build-dep "$@" "$PWD"
}

# Installs what is missing of what the program's own build needs: the
# package's build dependencies without the package build's tools (debhelper)
# and the tests' (marked <!nocheck>), and build-essential; silent when nothing
# is. Where there is neither apt nor dpkg to look for them, it names them and
# leaves the rest to the build.
ensure_program_needs() {
    local needs missing
    needs=$({ echo build-essential; build_depends | grep -v -e '^debhelper' -e '<!nocheck>'; } |
        paste -sd ,)
    ! have dpkg-checkbuilddeps || ! dpkg-checkbuilddeps -d "$needs" debian/control 2>/dev/null || return 0
    if ! missing=$(tr , '\n' <<<"$needs" | unmet); then
        if ! have apt-get; then
            echo "$0: no dpkg here to look for what the build needs; it needs the equivalents of these Debian packages:" >&2
            echo "  ${needs//,/$'\n'  }" >&2
            return 0
        fi
        missing="build-essential and the program's build dependencies in debian/control"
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
