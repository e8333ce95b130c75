#!/usr/bin/env bash
# Builds the Debian package of KV-7 Fuzz from the release build this script
# configures, builds and packs with debian/rules (the bundles in /usr/lib/vst3
# and /usr/lib/lv2, the VST3 factory presets in /usr/share/vst3/presets, the
# kv7-fuzz app and kv7-render in /usr/bin with their manual pages, the
# kv7-snapshot helper in /usr/libexec/kv7-fuzz, the app's menu entry, icons and
# metainfo, the copyright file and changelog), and a plain .tar.gz of the
# bundles with an INSTALL note for other distributions. With --arch arm64 it
# cross-builds all of it for 64-bit ARM (Raspberry Pi pedalboards) and adds a
# zip holding the LV2 bundles at its top, as pedalboards' web pages take an
# upload. Prints the package's path on its last line.
#
# Two runs on one commit give the same bytes, wherever the checkout is and
# whatever the time, time zone, locale, umask or number of cores: the time
# stamps are the last commit's (SOURCE_DATE_EPOCH), and nothing built names
# the folders it was built in.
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
        bash "$ROOT/scripts/setup.sh" --for-package > /dev/null
        cross=()
        ;;
    arm64)
        BUILD_DIR="${KV7_BUILD_DIR:-$ROOT/build-arm64}"
        bash "$ROOT/scripts/setup.sh" --for-arm64 > /dev/null
        cross=(-DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/aarch64-linux-gnu.cmake")
        ;;
    *)
        echo "package.sh: builds for $(dpkg --print-architecture) and arm64, not $arch" >&2
        exit 2
        ;;
esac
OUT_DIR="${KV7_PACKAGE_DIR:-$ROOT/out/package}"

umask 022
export LC_ALL=C.UTF-8 TZ=UTC
# The time of the last commit, or outside a checkout the changelog's.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH="$(git -C "$ROOT" log -1 --format=%ct 2> /dev/null \
        || dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Timestamp)"
fi
export SOURCE_DATE_EPOCH
# The build flags are the target architecture's (scripts/configure.sh).
export DEB_HOST_ARCH="$arch"

bash "$ROOT/scripts/configure.sh" "$BUILD_DIR" "${cross[@]}"
cmake --build "$BUILD_DIR" --target kv7_delivery

# debhelper keeps its work in debian/ of the folder it runs in, so each run
# packs in a folder of its own (CI packs both architectures at once), and puts
# the package in the folder above it. There debian/rules packs the build made
# above (Debian 12's JUCE is too old for the pedal, and the arm64 build is a
# cross build): rules of this copy's own take the archive's and skip their
# configure, build and test steps, which the build folder has been through,
# and their Built-Using, which names the juce-modules-source this system
# lacks.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$OUT_DIR" "$work/debs/pack"
cp -R "$ROOT/debian" "$work/debs/pack/"
mv "$work/debs/pack/debian/rules" "$work/debs/pack/debian/rules.archive"
cat > "$work/debs/pack/debian/rules" << RULES
#!/usr/bin/make -f
include debian/rules.archive
BUILD_DIR := $BUILD_DIR
override_dh_auto_configure override_dh_auto_build override_dh_auto_test:
	test -f "\$(BUILD_DIR)/build.ninja"
override_dh_gencontrol:
	dh_gencontrol
RULES
chmod +x "$work/debs/pack/debian/rules"
(cd "$work/debs/pack" && DEB_BUILD_OPTIONS="noddebs ${DEB_BUILD_OPTIONS:-}" \
    dpkg-architecture -a "$arch" -c debian/rules binary > "$work/rules.log" 2>&1) \
    || { cat "$work/rules.log" >&2; exit 1; }
deb="$(find "$work/debs" -maxdepth 1 -name "kv7-fuzz_*_$arch.deb")"
mv "$deb" "$OUT_DIR/"
deb="$OUT_DIR/$(basename "$deb")"

# The bundles' files are named by the upstream version, without Debian's
# revision.
version="$(dpkg-deb -f "$deb" Version)"
version="${version%-*}"
machine="$(dpkg-architecture -a "$arch" -q DEB_HOST_GNU_CPU 2> /dev/null)"
folder="kv7-fuzz-$version-linux-$machine"
mkdir "$work/$folder"
# The bundles as the package installs them (stripped of the build's line
# tables), with the copyright file, each file stamped with the commit's time.
dpkg-deb -x "$deb" "$work/installed"
cp -a "$work/installed/usr/lib/vst3/"* "$work/installed/usr/lib/lv2/"* "$work/$folder/"
cp "$ROOT/cmake/INSTALL.txt" "$work/$folder/INSTALL"
cp "$work/installed/usr/share/doc/kv7-fuzz/copyright" "$work/$folder/COPYRIGHT"
stamp=(--mtime="@$SOURCE_DATE_EPOCH" --sort=name --owner=0 --group=0 --numeric-owner)
tar -C "$work" "${stamp[@]}" -cf - "$folder" | gzip -9n > "$OUT_DIR/$folder.tar.gz"
echo "Bundles for other distributions: $OUT_DIR/$folder.tar.gz"

if [ "$arch" = arm64 ]; then
    zip_file="$OUT_DIR/kv7-fuzz-$version-lv2-$machine.zip"
    rm -f "$zip_file"
    find "$work/$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    # zip stores the mono bundle's link as the library it names: each bundle
    # arrives whole on the pedalboard.
    (cd "$work/$folder" && find ./*.lv2 | sort | zip -qX "$zip_file" -@)
    echo "LV2 bundles for a pedalboard's web page: $zip_file"
fi

echo "$deb"
