#!/usr/bin/env bash
# Builds KV-7 Fuzz against a plain upstream JUCE 8.0.6 tree, as a user on
# another distribution would, and runs the quick test suite on it. The tree
# (a folder, or a .tar.gz of one) is copied into a folder of the build's own
# and our fixes are applied to that copy; the original is left as it was.
# Usage: scripts/check-upstream-juce.sh JUCE_TREE_OR_TARBALL
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
source="${1:?usage: scripts/check-upstream-juce.sh JUCE_TREE_OR_TARBALL}"
WORK="${KV7_UPSTREAM_BUILD_DIR:-$ROOT/build-upstream-juce}"
copy="$WORK/juce"
build="$WORK/build"

bash "$ROOT/scripts/setup.sh" --for-tests > /dev/null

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
bash "$ROOT/scripts/patch-juce.sh" "$copy"

cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV7_JUCE_DIR="$copy" >&2
cmake --build "$build"
with_display ctest --test-dir "$build" --output-on-failure
