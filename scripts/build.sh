#!/usr/bin/env bash
# Builds KV-7 Fuzz and installs the bundle where Linux VST3 hosts look.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
BUILD_DIR="${KV7_BUILD_DIR:-$ROOT/build}"
INSTALL_DIR="${KV7_VST3_DIR:-$HOME/.vst3}"

bash "$ROOT/scripts/configure.sh" "$BUILD_DIR"
cmake --build "$BUILD_DIR" --target Kv7Fuzz_VST3

bundle="$BUILD_DIR/Source/Kv7Fuzz_artefacts/${CMAKE_BUILD_TYPE:-Release}/VST3/KV-7 Fuzz.vst3"
mkdir -p "$INSTALL_DIR"
rm -rf "$INSTALL_DIR/KV-7 Fuzz.vst3"
cp -R "$bundle" "$INSTALL_DIR/"
echo "Installed $INSTALL_DIR/KV-7 Fuzz.vst3"
