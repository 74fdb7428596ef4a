# The pinned sources of the libraries that the Windows and web builds are
# made from (third_party/pins): checking, fetching and unpacking them; and
# the archives those builds are packed into. Source it after lib.sh, from the
# top of the tree.

# SOURCE_VERSION, SOURCE_FILE, SOURCE_PIN, SOURCE_URL and SOURCE_LICENCE by
# name, in the table's order in SOURCE_NAMES.
declare -A SOURCE_VERSION SOURCE_FILE SOURCE_PIN SOURCE_URL SOURCE_LICENCE
SOURCE_NAMES=()
while read -r name version file pin url licence; do
    SOURCE_NAMES+=("$name")
    SOURCE_VERSION[$name]=$version SOURCE_FILE[$name]=$file SOURCE_PIN[$name]=$pin
    SOURCE_URL[$name]=$url SOURCE_LICENCE[$name]=$licence
done < <(grep -v -e '^#' -e '^[[:space:]]*$' third_party/pins)

# The folder that holds them unless a script is told another.
DEFAULT_SOURCES=$PWD/third_party

SOURCES_NEEDS=(
    "have git => git"
    "have curl => curl"
    "have sha256sum => coreutils"
)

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

# Gets the source NAME from its upstream into the folder SOURCES, checked
# against its pin before it takes its place there: a tarball downloaded, a
# repository cloned and bundled with its pinned ref at the pinned commit
# (which upstream must have, under that ref or, for a branch, in its past).
fetch_source() {
    local name=$1 sources=$2 pin=${SOURCE_PIN[$1]} url=${SOURCE_URL[$1]} tmp found
    local file=$sources/${SOURCE_FILE[$name]}
    tmp=$(mktemp -d "$sources/.fetch-XXXXXX")
    # (A function's RETURN trap would outlive it; this one goes with the subshell.)
    (
        trap 'rm -rf "$tmp"' EXIT
        if [[ $pin == sha256=* ]]; then
            curl --fail --silent --show-error --location --output "$tmp/file" "$url" 2>"$tmp/error" ||
                source_fail "$url: $(tail -n 1 "$tmp/error"); expected $(source_wanted "$name")"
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

# The time stamp of the zips' files: SOURCE_DATE_EPOCH, or else the last
# commit's.
zip_time() {
    echo "${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 315532800)}"
}

# Packs the files of the folder STAGE into the zip ZIP, the same bytes from
# every build of one commit: sorted names, one time stamp (SOURCE_DATE_EPOCH,
# or else the last commit's), no owners or extra attributes.
pack_zip() {
    local stage=$1 zip=$2 epoch
    epoch=$(zip_time)
    chmod 644 "$stage"/*
    touch -d "@$epoch" "$stage"/*
    mkdir -p "$(dirname "$zip")"
    rm -f "$zip"
    (cd "$stage" && LC_ALL=C ls | TZ=UTC zip -q -X -D -@ "$zip")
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
