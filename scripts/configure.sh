#!/usr/bin/env bash
# Sets up what is missing and configures a build folder.
# Usage: scripts/configure.sh BUILD_DIR [extra cmake arguments...]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="$1"
shift

juce_dir="$(bash "$ROOT/scripts/setup.sh" | tail -n 1)"

cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja \
    -DCMAKE_BUILD_TYPE="${CMAKE_BUILD_TYPE:-Release}" \
    -DKV7_JUCE_DIR="$juce_dir" \
    "$@" >&2
