# shellcheck shell=bash
# The pinned sources of the libraries that the Windows and web builds are
# made from (third_party/pins): checking, fetching and unpacking them; and
# the archives those builds are packed into. Source it after lib.sh, from the
# top of the tree.

# SOURCE_VERSION, SOURCE_FILE, SOURCE_PIN, SOURCE_URL and SOURCE_LICENCE by
# name, in the table's order in SOURCE_NAMES.
# shellcheck disable=SC2034 # the scripts that source this read them
declare -A SOURCE_VERSION SOURCE_FILE SOURCE_PIN SOURCE_URL SOURCE_LICENCE
SOURCE_NAMES=()
while read -r name version file pin url licence; do
    SOURCE_NAMES+=("$name")
    SOURCE_VERSION[$name]=$version SOURCE_FILE[$name]=$file SOURCE_PIN[$name]=$pin
    SOURCE_URL[$name]=$url SOURCE_LICENCE[$name]=$licence
done < <(grep -v -e '^#' -e '^[[:space:]]*$' third_party/pins 2>/dev/null)
# (Without a pin every check would pass.)
[ ${#SOURCE_NAMES[@]} -gt 0 ] || {
    echo "$0: $PWD/third_party/pins: missing or names no source; it pins SDL2, sdl12-compat and SDL_gfx" >&2
    exit 1
}

# The folder that holds them unless a script is told another.
# shellcheck disable=SC2034 # the scripts that source this read it
DEFAULT_SOURCES=$PWD/third_party

source_fail() {
    echo "$0: $*" >&2
    exit 1
}

# What a pin asks for, and where that comes from, for a message.
source_wanted() {
    local name=$1 pin=${SOURCE_PIN[$1]}
    if [[ $pin == sha256=* ]]; then
        echo "$name ${SOURCE_VERSION[$name]}, sha256 ${pin#sha256=}, from ${SOURCE_URL[$name]}"
    else
        echo "$name ${SOURCE_VERSION[$name]}, a git bundle with ${pin%%=*} at commit ${pin#*=}, from ${SOURCE_URL[$name]}"
    fi
}

# Checks the source NAME in the folder SOURCES against its pin; a bundle is
# cloned (bare) into WORK/NAME.git for unpack_source. Fails with one line:
# the file, its pin, where to get it.
check_source() {
    local name=$1 sources=$2 work=$3
    local file=$sources/${SOURCE_FILE[$name]} pin=${SOURCE_PIN[$name]} found
    [ -f "$file" ] || source_fail "$file: missing; expected $(source_wanted "$name") (scripts/fetch-sources gets it)"
    if [[ $pin == sha256=* ]]; then
        found=$(sha256sum "$file" | cut -d' ' -f1)
        [ "$found" = "${pin#sha256=}" ] ||
            source_fail "$file: found sha256 $found; expected $(source_wanted "$name")"
        return 0
    fi
    local ref=${pin%%=*} commit=${pin#*=} dir=$work/$name.git
    rm -rf "$dir"
    git clone --quiet --bare "$file" "$dir" 2>/dev/null ||
        source_fail "$file: no git bundle that git can clone; expected $(source_wanted "$name")"
    found=$(git -C "$dir" rev-parse --quiet --verify "$ref^{commit}") || found="no $ref"
    [ "$found" = "$commit" ] || source_fail "$file: found $ref at $found; expected $(source_wanted "$name")"
}

# Checks every source, each as check_source does.
check_sources() {
    local name
    for name in "${SOURCE_NAMES[@]}"; do
        check_source "$name" "$1" "$2"
    done
}

# Unpacks the checked source NAME (from the folder SOURCES, or the bare
# clone that check_source left in WORK) into DEST.
unpack_source() {
    local name=$1 sources=$2 work=$3 dest=$4 pin=${SOURCE_PIN[$1]}
    rm -rf "$dest"
    mkdir -p "$dest"
    if [[ $pin == sha256=* ]]; then
        tar -xzf "$sources/${SOURCE_FILE[$name]}" -C "$dest" --strip-components=1
    else
        git -C "$work/$name.git" archive --format=tar "${pin#*=}" | tar -x -C "$dest"
    fi
}

# The time of the pinned commit of a checked bundle, in seconds since 1970.
source_time() {
    git -C "$2/$1.git" log -1 --format=%ct "${SOURCE_PIN[$1]#*=}"
}

# The Debian archives that apt's sources name, each once, one a line: what
# comes before /dists/ in the addresses of the indexes that `apt-get update
# --print-uris` lists, which needs neither root nor downloaded lists (a
# snapshot of the archive is named the same way); none where apt cannot read
# its sources. Fails without apt-get.
apt_archives() {
    have apt-get || return 1
    { apt-get update --print-uris 2>/dev/null || true; } |
        sed -n "s|^'\(https\?://[^']*/\)dists/.*|\1|p" | awk '!seen[$0]++'
}

# The addresses where the tarball of the source NAME, whose upstream is
# debian:PACKAGE/VERSION, may be: its place in the pool (main's, in a folder
# named by the package's first letter, or its first four for lib*) of each
# Debian archive that apt uses, one a line. Fails with one line saying what
# to do where apt names none.
debian_addresses() {
    local name=$1 sources=$2 package=${SOURCE_URL[$1]#debian:} archives archive
    package=${package%%/*}
    local prefix=${package:0:1}
    [[ $package != lib?* ]] || prefix=${package:0:4}
    archives=$(apt_archives) ||
        source_fail "${SOURCE_URL[$name]}: no apt here to name a Debian mirror; put ${SOURCE_FILE[$name]} in $sources by hand"
    [ -n "$archives" ] ||
        source_fail "${SOURCE_URL[$name]}: no Debian mirror in apt's sources; add one there, or put ${SOURCE_FILE[$name]} in $sources by hand"
    for archive in $archives; do
        echo "${archive}pool/main/$prefix/$package/${SOURCE_FILE[$name]}"
    done
}

# Gets the source NAME from its upstream into the folder SOURCES, checked
# against its pin before it takes its place there: a tarball downloaded (from
# the first of apt's Debian archives that has it, for a Debian source
# package), a repository cloned and bundled with its pinned ref at the pinned
# commit (which upstream must have, under that ref or, for a branch, in its
# past).
fetch_source() {
    local name=$1 sources=$2 pin=${SOURCE_PIN[$1]} url=${SOURCE_URL[$1]} tmp found
    local file=$sources/${SOURCE_FILE[$name]}
    tmp=$(mktemp -d "$sources/.fetch-XXXXXX")
    # (A function's RETURN trap would outlive it; this one goes with the subshell.)
    (
        trap 'rm -rf "$tmp"' EXIT
        if [[ $pin == sha256=* ]]; then
            local addresses=("$url") where=$url list address
            if [[ $url == debian:* ]]; then
                list=$(debian_addresses "$name" "$sources") || exit 1
                mapfile -t addresses <<<"$list"
                where="$url, at none of ${addresses[*]}"
            fi
            for address in "${addresses[@]}"; do
                if curl --fail --silent --show-error --location --output "$tmp/file" "$address" \
                    2>"$tmp/error"; then
                    url=$address
                    break
                fi
                rm -f "$tmp/file"
            done
            [ -f "$tmp/file" ] ||
                source_fail "$where: $(tail -n 1 "$tmp/error"); expected $(source_wanted "$name")"
            found=$(sha256sum "$tmp/file" | cut -d' ' -f1)
            [ "$found" = "${pin#sha256=}" ] ||
                source_fail "$url: found sha256 $found; expected $(source_wanted "$name")"
        else
            local ref=${pin%%=*} commit=${pin#*=} kind=tags
            git clone --quiet --bare "$url" "$tmp/git" 2>"$tmp/error" ||
                source_fail "$url: $(tail -n 1 "$tmp/error"); expected $(source_wanted "$name")"
            git -C "$tmp/git" rev-parse --quiet --verify "refs/tags/$ref" >/dev/null || kind=heads
            found=$(git -C "$tmp/git" rev-parse --quiet --verify "refs/$kind/$ref^{commit}") ||
                source_fail "$url: no $ref; expected $(source_wanted "$name")"
            if [ "$kind" = tags ]; then
                [ "$found" = "$commit" ] ||
                    source_fail "$url: found $ref at $found; expected $(source_wanted "$name")"
            else
                git -C "$tmp/git" merge-base --is-ancestor "$commit" "$found" 2>/dev/null ||
                    source_fail "$url: no commit $commit in $ref; expected $(source_wanted "$name")"
                git -C "$tmp/git" update-ref "refs/heads/$ref" "$commit"
            fi
            git -C "$tmp/git" bundle create --quiet "$tmp/file" "refs/$kind/$ref" 2>"$tmp/error" ||
                source_fail "$url: cannot bundle $ref: $(tail -n 1 "$tmp/error")"
        fi
        mv "$tmp/file" "$file"
    )
}

# The time that the archives' files carry, in seconds since 1970:
# SOURCE_DATE_EPOCH, or else the last commit's. Without either (a tree
# without git's data, or no git) 1980-01-01, the earliest that a zip holds,
# and one line that says so.
archive_time() {
    local time
    if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
        echo "$SOURCE_DATE_EPOCH"
    elif ! have git; then
        echo "$0: no git to date the archives by the last commit, nor SOURCE_DATE_EPOCH; they are dated 1980-01-01" >&2
        echo 315532800
    elif ! time=$(git log -1 --format=%ct 2>&1); then
        echo "$0: no last commit to date the archives by (git: ${time##*$'\n'}), nor SOURCE_DATE_EPOCH; they are dated 1980-01-01" >&2
        echo 315532800
    else
        echo "$time"
    fi
}

# Packs the files of the folder STAGE into the zip ZIP, the same bytes from
# every build of one commit: sorted names, one time stamp (archive_time), no
# owners or extra attributes.
pack_zip() {
    local stage=$1 zip=$2 epoch
    epoch=$(archive_time)
    chmod 644 "$stage"/*
    touch -d "@$epoch" "$stage"/*
    mkdir -p "$(dirname "$zip")"
    rm -f "$zip"
    (cd "$stage" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort |
        TZ=UTC zip -q -X -D -@ "$zip")
}

# What each archive holds besides the licences (LICENSE.txt, the program's,
# and LICENSE-NAME.txt for each source), and the bounds of its size in bytes
# that the README gives: the Windows zip about 1 MB (0.87 MB from Debian 12,
# 1.02 MB from testing), the web zip about 0.5 MB.
declare -A ARCHIVE_FILES=(
    [windows-x86_64]="quorvane.exe SDL.dll SDL2.dll libSDL_gfx-15.dll"
    [web]="index.html quorvane.svg quorvane.webmanifest service-worker.js quorvane.js quorvane.wasm"
)
declare -A ARCHIVE_SIZE=([windows-x86_64]="600000 1300000" [web]="300000 750000")

# Checks that ZIP, the archive of KIND (windows-x86_64, web), holds those
# files and no other and is of a size within its bounds; fails with one line
# that says what is not so.
check_archive() {
    local zip=$1 kind=$2 name expected found size min max problems=() line
    # shellcheck disable=SC2086 # the list of names
    expected=$({ printf '%s\n' ${ARCHIVE_FILES[$kind]} LICENSE.txt &&
        printf 'LICENSE-%s.txt\n' "${SOURCE_NAMES[@]}"; } | LC_ALL=C sort)
    found=$(unzip -Z1 "$zip" | LC_ALL=C sort) || source_fail "$zip: cannot list what it holds"
    name=$(LC_ALL=C comm -23 <(echo "$expected") <(echo "$found") | paste -sd ' ')
    [ -z "$name" ] || problems+=("missing $name")
    name=$(LC_ALL=C comm -13 <(echo "$expected") <(echo "$found") | paste -sd ' ')
    [ -z "$name" ] || problems+=("not to be there: $name")
    size=$(stat -c %s "$zip")
    read -r min max <<<"${ARCHIVE_SIZE[$kind]}"
    [ "$size" -ge "$min" ] && [ "$size" -le "$max" ] ||
        problems+=("$size bytes, not between $min and $max")
    [ ${#problems[@]} -eq 0 ] && return 0
    printf -v line '%s; ' "${problems[@]}"
    source_fail "$zip: ${line%; }"
}

# The key for build_libraries_once of libraries built into the prefix DEPS
# with the compiler flags FLAGS, as the files FILE... say (their build, the
# toolchain file), from the pinned sources that this file checks and
# unpacks, by the tools whose versions are on standard input.
libraries_key() {
    local deps=$1 flags=$2
    shift 2
    { echo "$deps $flags"; cat third_party/pins scripts/sources.sh "$@" -; } | sha256sum | cut -d' ' -f1
}

# Builds the libraries with COMMAND... into BUILD/deps, unless the last build
# there was made with the same KEY (what they were built from, and how):
# their build and the program's, whose CMake cache holds their paths, go
# first. What the command says is kept in BUILD/deps.log, and shown if it
# fails (by sources_cleanup, on the way out). WHAT says for which system.
DEPS_LOG=
build_libraries_once() {
    local build=$1 key=$2 what=$3
    shift 3
    [ "$(cat "$build/deps.stamp" 2>/dev/null)" != "$key" ] || return 0
    echo "$0: building SDL2, sdl12-compat and SDL_gfx $what into ${build##*/}/deps"
    rm -rf "$build/deps" "$build/deps-build" "$build/deps.stamp" "$build/quorvane"
    mkdir -p "$build"
    DEPS_LOG=$build/deps.log
    "$@" >"$DEPS_LOG" 2>&1
    DEPS_LOG=
    echo "$key" >"$build/deps.stamp"
}

# What a package script leaves on its way out: the libraries' build log
# where that build failed.
sources_cleanup() {
    [ -z "$DEPS_LOG" ] || { cat "$DEPS_LOG" >&2; echo "$0: building the libraries failed" >&2; }
}

# Sets TOP to this checkout's path or, where its path has white space in it,
# to a link to it without any: compilers take the path within a flag
# (-ffile-prefix-map), and libtool takes it unquoted. The link is the same
# for every run from one checkout, and stays: the libraries built through it
# keep its path (in their pkg-config files), and are built again when it
# changes. It lies in a folder of this user's own under TMPDIR, named by the
# checkout's path.
TOP=
checkout_without_space() {
    TOP=$PWD
    [[ $TOP == *[[:space:]]* ]] || return 0
    local links
    links=${TMPDIR:-/tmp}/quorvane-checkouts-$(id -u)
    [[ $links != *[[:space:]]* ]] || source_fail "no temporary directory without a space (TMPDIR)"
    [ -e "$links" ] || mkdir -m 700 "$links"
    if [ ! -O "$links" ] || [ -L "$links" ]; then
        source_fail "$links: no folder of this user's own"
    fi
    TOP=$links/$(sha256sum <<<"$PWD" | cut -c1-16)
    ln -sfn "$PWD" "$TOP"
}
