#!/usr/bin/env bash
# Builds the Debian package of KV-7 Fuzz (the bundles in /usr/lib/vst3 and
# /usr/lib/lv2, the VST3 factory presets in /usr/share/vst3/presets, the
# kv7-fuzz app, kv7-render and the kv7-snapshot it runs in /usr/bin, the app's
# menu entry and icon) and a plain .tar.gz of the bundles with an INSTALL note
# for other distributions. With --arch arm64 it cross-builds all of it for
# 64-bit ARM (Raspberry Pi pedalboards) and adds a zip holding the LV2 bundle
# at its top, as pedalboards' web pages take an upload. Prints the package's
# path on its last line.
# Usage: scripts/package.sh [--arch amd64|arm64]
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
arch="$(dpkg --print-architecture)"
if [ "${1:-}" = "--arch" ]; then
    arch="${2:?--arch needs amd64 or arm64}"
fi
case "$arch" in
    "$(dpkg --print-architecture)")
        BUILD_DIR="${KV7_BUILD_DIR:-$ROOT/build}"
        cross=()
        ;;
    arm64)
        BUILD_DIR="${KV7_BUILD_DIR:-$ROOT/build-arm64}"
        bash "$ROOT/scripts/setup.sh" --for-arm64 > /dev/null
        cross=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/aarch64-linux-gnu.cmake")
        # dpkg-shlibdeps reads the arm64 libraries' dependencies.
        export DEB_HOST_ARCH=arm64
        ;;
    *)
        echo "package.sh: builds for $(dpkg --print-architecture) and arm64, not $arch" >&2
        exit 2
        ;;
esac
OUT_DIR="${KV7_PACKAGE_DIR:-$ROOT/out/package}"

bash "$ROOT/scripts/configure.sh" "$BUILD_DIR" "${cross[@]}"
cmake --build "$BUILD_DIR" --target kv7_delivery

# Each architecture packs in a folder of its own, so both can be built at once.
cpack_dir="$OUT_DIR/cpack-$arch"
mkdir -p "$OUT_DIR"
(cd "$BUILD_DIR" && cpack -G DEB -B "$cpack_dir" > "$cpack_dir.log") \
    || { cat "$cpack_dir.log" >&2; exit 1; }
deb="$(find "$cpack_dir" -maxdepth 1 -name "kv7-fuzz_*_$arch.deb" | head -n 1)"
mv "$deb" "$OUT_DIR/"
deb="$OUT_DIR/$(basename "$deb")"
rm -rf "$cpack_dir" "$cpack_dir.log"

version="$(dpkg-deb -f "$deb" Version)"
machine="$(dpkg-architecture -a "$arch" -q DEB_HOST_GNU_CPU 2> /dev/null)"
staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
folder="kv7-fuzz-$version-linux-$machine"
mkdir "$staging/$folder"
# The bundles as the package installs them (stripped of the build's line tables).
dpkg-deb -x "$deb" "$staging/installed"
cp -a "$staging/installed/usr/lib/vst3/"* "$staging/installed/usr/lib/lv2/"* "$staging/$folder/"
cp "$ROOT/cmake/INSTALL.txt" "$staging/$folder/INSTALL"
tar -C "$staging" -czf "$OUT_DIR/$folder.tar.gz" "$folder"
echo "Bundles for other distributions: $OUT_DIR/$folder.tar.gz"

if [ "$arch" = arm64 ]; then
    zip_file="$OUT_DIR/kv7-fuzz-$version-lv2-$machine.zip"
    rm -f "$zip_file"
    (cd "$staging/$folder" && zip -qr "$zip_file" ./*.lv2)
    echo "LV2 bundles for a pedalboard's web page: $zip_file"
fi

echo "$deb"
