#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
BUILD_DIR="${KV7_BUILD_DIR:-$ROOT/build}"

bash "$ROOT/scripts/configure.sh" "$BUILD_DIR"
cmake --build "$BUILD_DIR"
ctest --test-dir "$BUILD_DIR" --output-on-failure
