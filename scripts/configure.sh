#!/usr/bin/env bash
# Sets up what is missing and configures a build folder.
# Usage: scripts/configure.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$1"
shift

juce_dir="$(bash "$ROOT/scripts/setup.sh" | tail -n 1)"

# A release build is built as the package is, with Debian's compiler and
# linker flags (debian/build-flags; for the architecture DEB_HOST_ARCH names
# in a cross build); KV7_BUILD_FLAGS=plain leaves them out, as the sanitizer
# builds and the benchmark of the flags do, and as a tree without debian/ (the
# upstream tarball) must.
cflags="" cxxflags="" ldflags=""
if [ "${KV7_BUILD_FLAGS:-debian}" = debian ] && [ -f "$ROOT/debian/build-flags" ]; then
    debian_flag() { (set -a && . "$ROOT/debian/build-flags" && cd "$ROOT" && dpkg-buildflags --get "$1"); }
    cppflags="$(debian_flag CPPFLAGS)"
    cflags="$(debian_flag CFLAGS) $cppflags" cxxflags="$(debian_flag CXXFLAGS) $cppflags" ldflags="$(debian_flag LDFLAGS)"
fi
flags=(
    -DCMAKE_C_FLAGS="$cflags" -DCMAKE_CXX_FLAGS="$cxxflags"
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags"
)

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-Release}" \
    -DKV7_JUCE_DIR="$juce_dir" \
    "${flags[@]}" \
    "$@" >&2
