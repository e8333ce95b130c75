#!/usr/bin/env bash
# Builds the Debian package of KV-7 Fuzz (the bundles in /usr/lib/vst3 and
# /usr/lib/lv2, the kv7-fuzz app, kv7-render and the kv7-snapshot it runs in
# /usr/bin, the app's menu entry and icon) and a plain .tar.gz of the bundles
# with an INSTALL note for other distributions. Prints the
# package's path on its last line.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
BUILD_DIR="${KV7_BUILD_DIR:-$ROOT/build}"
OUT_DIR="${KV7_PACKAGE_DIR:-$ROOT/out/package}"

bash "$ROOT/scripts/configure.sh" "$BUILD_DIR"
cmake --build "$BUILD_DIR" --target Kv7Fuzz_VST3 Kv7Fuzz_LV2 Kv7Fuzz_Standalone kv7-render

mkdir -p "$OUT_DIR"
(cd "$BUILD_DIR" && cpack -G DEB -B "$OUT_DIR/cpack" > "$OUT_DIR/cpack.log") \
    || { cat "$OUT_DIR/cpack.log" >&2; exit 1; }
deb="$(find "$OUT_DIR/cpack" -maxdepth 1 -name 'kv7-fuzz_*.deb' | head -n 1)"
mv "$deb" "$OUT_DIR/"
deb="$OUT_DIR/$(basename "$deb")"
rm -rf "$OUT_DIR/cpack" "$OUT_DIR/cpack.log"

version="$(dpkg-deb -f "$deb" Version)"
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
folder="kv7-fuzz-$version-linux-$(uname -m)"
mkdir "$staging/$folder"
for format in vst3 lv2; do
    bundle="$(find "$BUILD_DIR/Source/Kv7Fuzz_artefacts" -maxdepth 3 -name "KV-7 Fuzz.$format" -type d | head -n 1)"
    cp -a "$bundle" "$staging/$folder/"
done
cp "$ROOT/cmake/INSTALL.txt" "$staging/$folder/INSTALL"
tar -C "$staging" -czf "$OUT_DIR/$folder.tar.gz" "$folder"

echo "Bundle for other distributions: $OUT_DIR/$folder.tar.gz"
echo "$deb"
