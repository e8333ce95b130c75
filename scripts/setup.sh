#!/usr/bin/env bash
# Installs what the build needs and fetches the JUCE source we build against.
#
# JUCE 8.0.6 comes from Debian's own source package (trixie, 8.0.6+ds-2): its
# patches link the system zlib/libpng/libjpeg and drop the bundled FLAC/Ogg
# codecs. We fetch it through a private apt configuration so the machine's own
# apt sources are left untouched, pointing at the same mirror the machine uses.
#
# Prints the path of the unpacked JUCE tree on its last line of stdout.
# Usage: scripts/setup.sh [--for-tests]
set -euo pipefail

JUCE_VERSION="8.0.6+ds-2"
JUCE_SUITE="trixie"
CACHE_DIR="${KV7_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kv7-fuzz}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
PATCHES=("$HERE"/../cmake/patches/*.patch)
# The tree is unpacked afresh whenever our patch set changes; its path stays
# the same so ccache keeps hitting for the files the patches do not touch.
PATCH_ID="$(cat "${PATCHES[@]}" | sha256sum | cut -d' ' -f1)"
JUCE_DIR="$CACHE_DIR/juce-$JUCE_VERSION"

log() { echo "setup: $*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

build_packages=(
    cmake ninja-build g++ pkg-config dpkg-dev ccache
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libxtst-dev libpng-dev libjpeg-dev zlib1g-dev
    catch2 fonts-dejavu-core xvfb xauth
    clang libclang-rt-14-dev clang-format
)

# What the tests use beyond the build: Ardour, run headless as a real host.
test_packages=(ardour)

install_missing_packages() {
    local missing=()
    for p in "${build_packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        log "installing ${missing[*]}"
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
    fi
}

# The mirror serving this machine's own release, read from its apt sources
# (both the one-line and the deb822 formats).
system_mirror() {
    local codename
    codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
    local files=()
    [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
    for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && files+=("$f")
    done
    awk -v want="$codename" '
        /^[[:space:]]*#/ { next }
        /^deb[[:space:]]/ {
            i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
            if ($(i + 1) == want) { print $i; exit }
        }
        /^URIs:/   { uri = $2 }
        /^Suites:/ { for (j = 2; j <= NF; j++) if ($j == want && uri != "") { print uri; exit } }
        /^$/       { uri = "" }
    ' "${files[@]}"
}

fetch_juce() {
    if [ "$(cat "$JUCE_DIR/.kv7-patches" 2>/dev/null)" = "$PATCH_ID" ]; then
        return
    fi
    local mirror
    mirror="$(system_mirror)"
    if [ -z "$mirror" ]; then
        log "could not find the Debian mirror in the system's apt sources"
        exit 1
    fi
    local apt_dir="$CACHE_DIR/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/sources.list.d" "$apt_dir/preferences.d"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $JUCE_SUITE main" \
        > "$apt_dir/sources.list"
    local apt_opts=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
        -o "Dir::Etc::PreferencesParts=$apt_dir/preferences.d"
        -o "Dir::State::Lists=$apt_dir/lists"
        -o "Dir::Cache=$apt_dir"
        -o "Debug::NoLocking=1"
        -o "APT::Sandbox::User=root"
    )
    log "fetching juce $JUCE_VERSION source from $JUCE_SUITE"
    apt-get "${apt_opts[@]}" update -qq >&2
    local work="$CACHE_DIR/download"
    rm -rf "$work" && mkdir -p "$work"
    (cd "$work" && apt-get "${apt_opts[@]}" source --download-only "juce=$JUCE_VERSION" >&2)
    rm -rf "$JUCE_DIR.tmp"
    dpkg-source -x "$work"/juce_*.dsc "$JUCE_DIR.tmp" >&2
    for p in "${PATCHES[@]}"; do
        log "applying $(basename "$p")"
        patch -d "$JUCE_DIR.tmp" -p1 --forward --quiet --no-backup-if-mismatch < "$p" >&2
    done
    echo "$PATCH_ID" > "$JUCE_DIR.tmp/.kv7-patches"
    rm -rf "$JUCE_DIR"
    mv "$JUCE_DIR.tmp" "$JUCE_DIR"
    # dpkg-source leaves a copy of the upstream tarball beside the tree.
    rm -rf "$work" "$CACHE_DIR"/juce_*.orig.tar.*
}

# --for-tests: also what the tests use.
if [ "${1:-}" = "--for-tests" ]; then
    install_missing_packages "${test_packages[@]}"
else
    install_missing_packages
fi
fetch_juce
echo "$JUCE_DIR"
