#!/usr/bin/env bash
# Builds KV-7 Fuzz, installs it for the user where Linux hosts and desktops
# look (the VST3 bundle, the stereo and mono LV2 bundles, the VST3 factory presets, the kv7-fuzz app
# with its menu entry), and renders the demo with it: a dry riff, the riff
# through the pedal at three settings and through each factory preset, a plot,
# and pictures of the pedal.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
BUILD_DIR="${KV7_BUILD_DIR:-$ROOT/build}"
INSTALL_DIR="${KV7_VST3_DIR:-$HOME/.vst3}"
LV2_DIR="${KV7_LV2_DIR:-$HOME/.lv2}"
PRESETS_DIR="${KV7_VST3_PRESETS_DIR:-$HOME/.vst3/presets}"
APP_DIR="${KV7_APP_DIR:-$HOME/.local/bin}"
DATA_DIR="${XDG_DATA_HOME:-$HOME/.local/share}"
DEMO_DIR="${KV7_DEMO_DIR:-$ROOT/out}"

bash "$ROOT/scripts/configure.sh" "$BUILD_DIR"
cmake --build "$BUILD_DIR" --target Kv7Fuzz_VST3 Kv7Fuzz_LV2 Kv7FuzzMono_LV2 Kv7Fuzz_VST3_Presets Kv7Fuzz_Standalone kv7-render

artefacts="$BUILD_DIR/Source/Kv7Fuzz_artefacts"
install_bundle() { # the bundle's name, the folder it goes into
    local bundle
    bundle="$(find "$artefacts" -maxdepth 3 -name "$1" -type d | head -n 1)"
    mkdir -p "$2"
    rm -rf "${2:?}/$1"
    cp -R "$bundle" "$2/"
    echo "Installed the plug-in: $2/$1"
}
install_bundle "KV-7 Fuzz.vst3" "$INSTALL_DIR"
install_bundle "KV-7 Fuzz.lv2" "$LV2_DIR"
install_bundle "KV-7 Fuzz Mono.lv2" "$LV2_DIR"

# The presets lie in the build as in a presets folder (vendor/plug-in/); the
# plug-in's folder is replaced, so a preset no longer made does not linger.
presets="$BUILD_DIR/presets/vst3"
while read -r folder; do
    rm -rf "${PRESETS_DIR:?}/$folder"
    mkdir -p "$PRESETS_DIR/$folder"
    cp "$presets/$folder"/*.vstpreset "$PRESETS_DIR/$folder/"
    echo "Installed the VST3 factory presets: $PRESETS_DIR/$folder"
done < <(cd "$presets" && find . -mindepth 2 -maxdepth 2 -type d -printf '%P\n')

app="$(find "$artefacts" -maxdepth 3 -name kv7-fuzz -type f | head -n 1)"
install -D -m 755 "$app" "$APP_DIR/kv7-fuzz"
install -D -m 644 "$ROOT/docs/editor-on.png" "$DATA_DIR/icons/kv7-fuzz.png"
mkdir -p "$DATA_DIR/applications"
sed "s|^Exec=.*|Exec=\"$APP_DIR/kv7-fuzz\"|" "$ROOT/cmake/kv7-fuzz.desktop" > "$DATA_DIR/applications/kv7-fuzz.desktop"
echo "Installed the app: $APP_DIR/kv7-fuzz (menu entry: $DATA_DIR/applications/kv7-fuzz.desktop)"

echo "Rendered the demo with the installed plug-in:"
"$BUILD_DIR/tools/render/kv7-render" --plugin "$INSTALL_DIR/KV-7 Fuzz.vst3" --out-dir "$DEMO_DIR"
echo "Render your own files with: $BUILD_DIR/tools/render/kv7-render IN.wav -o OUT.wav"
echo "  and a folder of takes with: $BUILD_DIR/tools/render/kv7-render TAKES/ --out-dir OUT/ (see --help)"
