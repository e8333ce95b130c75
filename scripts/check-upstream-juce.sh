#!/usr/bin/env bash
# Builds KV-7 Fuzz against a plain upstream JUCE tree of a version we support
# (cmake/patches/VERSION.series), as a user on another distribution would, and
# runs the quick test suite on it. The tree (a folder, or a .tar.gz of one) is
# copied into a folder of the build's own and our fixes are applied to that
# copy; the original is left as it was.
#
# With --without-fixes the copy stays as JUCE released it, and the suite shows
# which of the faults our fixes mend that release still has (a fix whose tests
# pass without it is no longer needed there). The run then fails, listing the
# failed tests, whenever the release has any of them.
#
# Further arguments go to CMake, for example a sanitizer build:
#   KV7_UPSTREAM_BUILD_DIR=build-upstream-asan scripts/check-upstream-juce.sh TREE \
#       -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV7_SANITIZER=address \
#       -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
# Usage: scripts/check-upstream-juce.sh [--without-fixes] JUCE_TREE_OR_TARBALL [cmake arguments...]
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
with_fixes=1
if [ "${1:-}" = "--without-fixes" ]; then
    with_fixes=0
    shift
fi
source="${1:?usage: scripts/check-upstream-juce.sh [--without-fixes] JUCE_TREE_OR_TARBALL [cmake arguments...]}"
shift
default_work="$ROOT/build-upstream-juce$([ $with_fixes = 1 ] || echo -without-fixes)"
WORK="${KV7_UPSTREAM_BUILD_DIR:-$default_work}"
copy="$WORK/juce"
build="$WORK/build"

setup_for=--for-tests
case " $* " in *KV7_SANITIZER=*) setup_for=--for-sanitizers ;; esac
bash "$ROOT/scripts/setup.sh" "$setup_for" > /dev/null

# A copy of the same source is reused, so repeat runs rebuild nothing.
stamp="$(sha256sum < <(if [ -d "$source" ]; then find "$source" -type f -printf '%P %s %T@\n' | sort; else cat "$source"; fi) | cut -d' ' -f1)"
if [ "$(cat "$copy/.kv7-source" 2> /dev/null)" != "$stamp" ]; then
    rm -rf "$copy" && mkdir -p "$copy"
    if [ -d "$source" ]; then
        cp -a "$source/." "$copy/"
    else
        tar -C "$copy" --strip-components=1 -xzf "$source"
    fi
    echo "$stamp" > "$copy/.kv7-source"
fi
if [ $with_fixes = 1 ]; then
    bash "$ROOT/scripts/patch-juce.sh" "$copy"
fi

cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV7_JUCE_DIR="$copy" \
    -DKV7_JUCE_WITHOUT_FIXES=$([ $with_fixes = 1 ] && echo OFF || echo ON) "$@" >&2
cmake --build "$build"
# Some of the faults hang (the XML parser's loop): without the fixes a test
# ends after five minutes, as a failure.
timeout=()
[ $with_fixes = 1 ] || timeout=(--timeout 300)
with_display ctest --test-dir "$build" --output-on-failure "${timeout[@]}"
