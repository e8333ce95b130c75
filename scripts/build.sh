#!/usr/bin/env bash
# Builds KV-7 Fuzz, installs the bundle where Linux VST3 hosts look, and
# renders the demo with it: a dry riff, the riff through the pedal at three
# settings, a plot, and pictures of the pedal.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
BUILD_DIR="${KV7_BUILD_DIR:-$ROOT/build}"
INSTALL_DIR="${KV7_VST3_DIR:-$HOME/.vst3}"
DEMO_DIR="${KV7_DEMO_DIR:-$ROOT/out}"

bash "$ROOT/scripts/configure.sh" "$BUILD_DIR"
cmake --build "$BUILD_DIR" --target Kv7Fuzz_VST3 kv7-render

bundle="$(find "$BUILD_DIR/Source/Kv7Fuzz_artefacts" -maxdepth 3 -name "KV-7 Fuzz.vst3" -type d | head -n 1)"
mkdir -p "$INSTALL_DIR"
rm -rf "$INSTALL_DIR/KV-7 Fuzz.vst3"
cp -R "$bundle" "$INSTALL_DIR/"
echo "Installed the plug-in: $INSTALL_DIR/KV-7 Fuzz.vst3"

echo "Rendered the demo with the installed plug-in:"
"$BUILD_DIR/tools/render/kv7-render" --plugin "$INSTALL_DIR/KV-7 Fuzz.vst3" --out-dir "$DEMO_DIR"
echo "Render your own files with: $BUILD_DIR/tools/render/kv7-render IN.wav -o OUT.wav (see --help)"
