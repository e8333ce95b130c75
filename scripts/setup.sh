#!/usr/bin/env bash
# Installs what the build needs and fetches the JUCE source we build against,
# on Debian 12 (bookworm) and Debian 13 (trixie).
#
# JUCE 8.0.6 comes from Debian's own source package (any 8.0.6+ds revision):
# its patches link the system zlib/libpng/libjpeg and drop the bundled FLAC/Ogg
# codecs. Debian 13 carries it; Debian 12 takes it from trixie. We fetch it
# through a private apt configuration with a deb-src entry on the mirror the
# machine's apt already uses, so the machine's own apt sources stay untouched;
# apt verifies what it downloads against the archive's signed index.
#
# Prints the path of the unpacked, patched JUCE tree on its last line of stdout.
# Usage: scripts/setup.sh [--for-tests | --for-sanitizers | --for-soak | --for-package | --for-arm64]
set -euo pipefail

JUCE_UPSTREAM_VERSION="8.0.6"
CACHE_DIR="${KV7_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kv7-fuzz}"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$HERE/juce-patches.sh"
# The tree is unpacked afresh whenever our fixes for its version change; its
# path stays the same so ccache keeps hitting for the files they do not touch.
PATCH_ID="$(patches_for_version "$JUCE_UPSTREAM_VERSION" | xargs -d '\n' cat | sha256sum | cut -d' ' -f1)"
# Names the unpacked tree, so that a second run needs no network at all.
CURRENT_TREE="$CACHE_DIR/juce-tree"

. "$HERE/env.sh"
. "$HERE/debian.sh"

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo > /dev/null; then
        sudo "$@"
    else
        fail "installing packages needs root: run this as root or install sudo"
    fi
}

release="$(debian_release)"
case "$release" in
    bookworm | trixie) ;;
    *) fail "this is Debian '${release:-unknown}': setup knows Debian 12 (bookworm) and 13 (trixie) only" ;;
esac

build_packages=(
    cmake ninja-build g++ pkg-config dpkg-dev ccache patch file help2man
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev
    libxrandr-dev libxrender-dev libxtst-dev libpng-dev libjpeg-dev zlib1g-dev
    catch2 fonts-dejavu-core xvfb xauth
    libjack-jackd2-dev liblilv-dev lv2-dev sordi lilv-utils
    libsndfile1-dev libcli11-dev
    # The suite measures the presets' loudness with it (EBU R128).
    libebur128-dev
)

# What the tests use beyond the build: Ardour, run headless as a real host,
# a JACK server for the standalone app, and gdb, which prints the stacks of a
# test or program that crashes or hangs.
test_packages=(ardour jackd2 gdb)
# jalv, LV2's reference host, which shows the LV2 editor (jalv.qt5 through
# suil's Qt5 wrapper, which needs Qt's X11 extras).
test_packages+=(jalv libqt5x11extras5)
# A PipeWire daemon with its JACK layer, for the app on a desktop's sound
# server (without pipewire-alsa, which would route every ALSA program there).
test_packages+=(pipewire pipewire-jack)
# PipeWire 1.x (Debian 13) shows its nodes to JACK clients once a session
# manager has configured them: the test runs WirePlumber under a session bus.
if [ "$release" = trixie ]; then
    test_packages+=(wireplumber dbus-daemon)
fi
# GStreamer's lv2 elements, from the command line and from Python, and
# ffmpeg's lv2 filter.
test_packages+=(gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    python3-gi gir1.2-gstreamer-1.0 ffmpeg)
# The pedalboard page (tests/modui): what mod-host and mod-ui's lilv helper
# build with, mod-ui's Python modules, and Debian's Chromium with the Python
# modules the test drives it and JACK with.
test_packages+=(libreadline-dev libfftw3-dev python3-pil python3-serial python3-pycryptodome python3-aggdraw
    chromium python3-websocket python3-jack-client)
# What lv2lint's build needs (tests/lv2/lv2lint_test.py builds it from its
# sources beside the project): its ELF checks read the library with libelf.
test_packages+=(meson libelf-dev)
# Debian 12's Audacity (3.2), driven through its scripting module; the test
# knows that version's preferences and scripting, not Debian 13's 3.7.
if [ "$release" = bookworm ]; then
    test_packages+=(audacity)
fi

# What scripts/package.sh packs with (debian/rules).
package_packages=(debhelper)

# The soak runs (scripts/soak-*.sh) load the machine with stress-ng.
soak_packages=(stress-ng)

# The sanitizer builds and the state fuzzers are clang's (and so is the
# formatter); the build and the quick tests need none of it.
sanitizer_packages=(clang clang-format)

# The arm64 cross build (Raspberry Pi pedalboards): Debian's cross toolchain,
# qemu to run what the build runs of it, and the arm64 -dev packages of what
# JUCE and the tests link, installed beside the machine's own (multiarch).
arm64_packages=(
    crossbuild-essential-arm64 qemu-user-static zip
    libasound2-dev:arm64 libfreetype-dev:arm64 libfontconfig1-dev:arm64
    libx11-dev:arm64 libxcomposite-dev:arm64 libxcursor-dev:arm64 libxext-dev:arm64
    libxinerama-dev:arm64 libxrandr-dev:arm64 libxrender-dev:arm64 libxtst-dev:arm64
    libpng-dev:arm64 libjpeg-dev:arm64 zlib1g-dev:arm64
    libjack-jackd2-dev:arm64 liblilv-dev:arm64 libsndfile1-dev:arm64 libebur128-dev:arm64
    # The arm64 root the package is proven on (scripts/check-fresh-system.sh).
    mmdebstrap arch-test
)

missing_packages() {
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "ok installed" || echo "$p"
    done
}

updated=0
install_packages() {
    local missing
    mapfile -t missing < <(missing_packages "$@")
    [ ${#missing[@]} -gt 0 ] || return 0
    log "installing ${missing[*]}"
    if [ $updated = 0 ]; then
        as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq >&2 \
            || fail "apt-get update failed: is the network or the Debian mirror reachable?"
        updated=1
    fi
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 \
        || fail "could not install ${missing[*]}"
}

# The sanitizer builds need clang's runtime libraries of the installed clang's
# own version (14 on Debian 12, 19 on Debian 13).
clang_runtime() {
    local major
    major="$(clang -dumpversion | cut -d. -f1)"
    echo "libclang-rt-$major-dev"
}

fetch_juce() {
    local tree
    tree="$(cat "$CURRENT_TREE" 2> /dev/null || true)"
    if [ -n "$tree" ] && [ "$(cat "$tree/.kv7-patches" 2> /dev/null)" = "$PATCH_ID" ]; then
        echo "$tree"
        return
    fi

    local mirror="${KV7_DEBIAN_MIRROR:-$(system_mirror "$release")}"
    [ -n "$mirror" ] || fail "found no Debian mirror for $release in /etc/apt/sources.list or /etc/apt/sources.list.d: add one there, or set KV7_DEBIAN_MIRROR to a Debian mirror's URL"

    # Debian 13 carries JUCE 8.0.6; Debian 12 takes it from 13.
    local suite=trixie
    local apt_dir="$CACHE_DIR/apt"
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/sources.list.d" "$apt_dir/preferences.d"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror $suite main" \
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
    apt-get "${apt_opts[@]}" update -qq >&2 \
        || fail "cannot read the $suite sources from $mirror: is the network reachable?"

    local version
    version="$(apt-cache "${apt_opts[@]}" showsrc juce 2> /dev/null \
        | awk '/^Version:/ { print $2 }' | grep -E "^${JUCE_UPSTREAM_VERSION//./\\.}\+ds-" | sort -V | tail -n 1 || true)"
    [ -n "$version" ] || fail "$mirror has no juce $JUCE_UPSTREAM_VERSION source package in $suite"
    tree="$CACHE_DIR/juce-$version"

    # Files already downloaded and verified stay, so a failed run resumes.
    local work="$CACHE_DIR/download"
    mkdir -p "$work"
    log "fetching juce $version source from $suite"
    (cd "$work" && apt-get "${apt_opts[@]}" source --download-only "juce=$version" >&2) \
        || fail "could not download the juce $version source: is the network reachable?"

    rm -rf "$tree.tmp"
    dpkg-source -x "$work/juce_$version.dsc" "$tree.tmp" >&2
    bash "$HERE/patch-juce.sh" "$tree.tmp" \
        || fail "juce $version no longer takes our fixes from cmake/patches: they need updating for it"
    echo "$PATCH_ID" > "$tree.tmp/.kv7-patches"
    rm -rf "$tree"
    mv "$tree.tmp" "$tree"
    echo "$tree" > "$CURRENT_TREE"
    # dpkg-source leaves a copy of the upstream tarball beside the tree.
    rm -rf "$work" "$CACHE_DIR"/juce_*.orig.tar.*
    echo "$tree"
}

packages=("${build_packages[@]}")
case "${1:-}" in
    --for-tests) packages+=("${test_packages[@]}") ;;
    --for-sanitizers) packages+=("${test_packages[@]}" "${sanitizer_packages[@]}") ;;
    --for-soak) packages+=("${test_packages[@]}" "${soak_packages[@]}") ;;
    --for-package) packages+=("${package_packages[@]}") ;;
    --for-arm64)
        packages+=("${test_packages[@]}" "${package_packages[@]}" "${arm64_packages[@]}")
        if ! dpkg --print-foreign-architectures | grep -qx arm64; then
            log "adding arm64 as a foreign architecture, for the arm64 -dev packages"
            as_root dpkg --add-architecture arm64
        fi
        ;;
esac
install_packages "${packages[@]}"
if [ "${1:-}" = "--for-sanitizers" ]; then
    install_packages "$(clang_runtime)"
fi
mkdir -p "$CACHE_DIR"
fetch_juce
