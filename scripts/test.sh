#!/usr/bin/env bash
# Builds everything and runs every test: the release build's suite (editor
# windows under Xvfb when there is no display), then the sanitizer builds
# (skip them with KV7_SANITIZERS=0 for a quick run).
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
BUILD_DIR="${KV7_BUILD_DIR:-$ROOT/build}"

phase "set-up" bash "$ROOT/scripts/setup.sh" --for-tests > /dev/null
build() { bash "$ROOT/scripts/configure.sh" "$BUILD_DIR" && cmake --build "$BUILD_DIR"; }
phase "release build" build
phase "release tests" with_display ctest --test-dir "$BUILD_DIR" --output-on-failure

if [ "${KV7_SANITIZERS:-1}" != 0 ]; then
    bash "$ROOT/scripts/test-sanitizers.sh"
fi
