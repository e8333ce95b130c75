#!/usr/bin/env bash
# Builds KV-7 Fuzz, installs it for the user where Linux hosts and desktops
# look, and renders the demo with it: a dry riff, the riff through the pedal
# at three settings and through each factory preset, a plot, and pictures of
# the pedal. What is installed is what the package installs
# (cmake/Packaging.cmake), each part moved to its place in the home folder:
# the VST3 bundle and its factory presets, the stereo and mono LV2 bundles,
# and the programs (the kv7-fuzz app with its menu entry, icons and metainfo,
# kv7-render and the kv7-snapshot helper it runs, the manual pages).
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
BUILD_DIR="${KV7_BUILD_DIR:-$ROOT/build}"
INSTALL_DIR="${KV7_VST3_DIR:-$HOME/.vst3}"
LV2_DIR="${KV7_LV2_DIR:-$HOME/.lv2}"
PRESETS_DIR="${KV7_VST3_PRESETS_DIR:-$HOME/.vst3/presets}"
APP_DIR="${KV7_APP_DIR:-$HOME/.local/bin}"
# kv7-render finds its helper in libexec/kv7-fuzz beside its bin folder.
HELPER_DIR="$(dirname "$APP_DIR")/libexec/kv7-fuzz"
DATA_DIR="${XDG_DATA_HOME:-$HOME/.local/share}"
DEMO_DIR="${KV7_DEMO_DIR:-$ROOT/out}"

bash "$ROOT/scripts/configure.sh" "$BUILD_DIR"
cmake --build "$BUILD_DIR" --target kv7_delivery

staged="$(mktemp -d)"
trap 'rm -rf "$staged"' EXIT
# Stripped as the package is (the LV2 library and the programs): the build
# folder keeps the debug information.
cmake --install "$BUILD_DIR" --prefix "$staged" --strip > /dev/null

# Replaces $2/<name> with $1 (a bundle or a preset folder), so nothing of an
# earlier install lingers in it; links stay links (the mono LV2 bundle's
# library is one to the stereo bundle's).
place() {
    mkdir -p "$2"
    rm -rf "${2:?}/$(basename "$1")"
    cp -R -P "$1" "$2/"
}
for bundle in "$staged"/lib/vst3/*; do
    place "$bundle" "$INSTALL_DIR"
    vst3="$INSTALL_DIR/$(basename "$bundle")"
    echo "Installed the plug-in: $vst3"
done
for bundle in "$staged"/lib/lv2/*; do
    place "$bundle" "$LV2_DIR"
    echo "Installed the plug-in: $LV2_DIR/$(basename "$bundle")"
done
# The presets lie as in a presets folder: the vendor, then the plug-in.
while read -r folder; do
    place "$staged/share/vst3/presets/$folder" "$PRESETS_DIR/$(dirname "$folder")"
    echo "Installed the VST3 factory presets: $PRESETS_DIR/$folder"
done < <(cd "$staged/share/vst3/presets" && find . -mindepth 2 -maxdepth 2 -type d -printf '%P\n')

for program in "$staged"/bin/*; do
    install -D -m 755 "$program" "$APP_DIR/$(basename "$program")"
done
install -D -m 755 "$staged/libexec/kv7-fuzz/kv7-snapshot" "$HELPER_DIR/kv7-snapshot"
# man finds pages in share/man beside a bin folder on the PATH.
for page in "$staged"/share/man/man1/*; do
    install -D -m 644 "$page" "$(dirname "$APP_DIR")/share/man/man1/$(basename "$page")"
done
(cd "$staged/share" && find icons metainfo -type f) | while read -r file; do
    install -D -m 644 "$staged/share/$file" "$DATA_DIR/$file"
done
mkdir -p "$DATA_DIR/applications"
sed "s|^Exec=.*|Exec=\"$APP_DIR/kv7-fuzz\"|" "$staged/share/applications/kv7-fuzz.desktop" \
    > "$DATA_DIR/applications/kv7-fuzz.desktop"
echo "Installed the app: $APP_DIR/kv7-fuzz (menu entry: $DATA_DIR/applications/kv7-fuzz.desktop)"
# The headless rig's service, where the user's service manager looks.
units="${XDG_CONFIG_HOME:-$HOME/.config}/systemd/user"
mkdir -p "$units"
sed "s|^ExecStart=[^ ]*|ExecStart=\"$APP_DIR/kv7-fuzz\"|" "$staged/lib/systemd/user/kv7-fuzz.service" > "$units/kv7-fuzz.service"
echo "Installed its service for a headless rig: $units/kv7-fuzz.service (systemctl --user enable --now kv7-fuzz)"
echo "Installed kv7-render: $APP_DIR/kv7-render (its helper: $HELPER_DIR/kv7-snapshot)"
echo "Installed the manual pages: man kv7-fuzz, man kv7-render"

echo "Rendered the demo with the installed plug-in:"
"$APP_DIR/kv7-render" --plugin "$vst3" --out-dir "$DEMO_DIR"
echo "Render your own files with: kv7-render IN.wav -o OUT.wav"
echo "  and a folder of takes with: kv7-render TAKES/ --out-dir OUT/ (see kv7-render --help)"
case ":$PATH:" in
    *":$APP_DIR:"*) ;;
    *) echo "($APP_DIR is not on your PATH yet: Debian adds it at your next login once it exists)" ;;
esac
