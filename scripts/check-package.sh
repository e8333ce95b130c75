#!/usr/bin/env bash
# Checks .deb files as a distribution checks what it takes: lintian (this
# system's) reports no error and no warning (the overrides in
# debian/kv7-fuzz.lintian-overrides each say why), the app's metainfo and
# menu entry pass appstreamcli and desktop-file-validate, and the copyright
# file names the pedal's licence and those of the SDKs JUCE brings, with the
# AGPL's whole text; where systemd is there, systemd-analyze verifies the
# headless rig's service. Installs the three tools when they are missing.
# Usage: scripts/check-package.sh DEB...
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
[ $# -gt 0 ] || fail "usage: scripts/check-package.sh DEB..."

tools=(lintian appstream desktop-file-utils)
missing=()
for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    log "installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null \
        || fail "could not install ${missing[*]}"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for deb in "$@"; do
    log "lintian $(dpkg-query -W -f='${Version}' lintian) on $(basename "$deb")"
    status=0
    lintian --fail-on error,warning --info --pedantic "$deb" > "$work/lintian" 2>&1 || status=$?
    # (Run as root, lintian says it should not be; that is all it says of it.)
    grep -v "^running with root privileges" "$work/lintian" || true
    [ $status = 0 ] || fail "lintian reports errors or warnings on $(basename "$deb") (above)"

    rm -rf "$work/tree" && dpkg-deb -x "$deb" "$work/tree"
    appstreamcli validate --no-net "$work/tree/usr/share/metainfo/"*.metainfo.xml \
        || fail "the metainfo in $(basename "$deb") does not validate"
    desktop-file-validate "$work/tree/usr/share/applications/"*.desktop \
        || fail "the menu entry in $(basename "$deb") does not validate"
    # (Its program where the package puts it, here under the unpacked tree.)
    if command -v systemd-analyze > /dev/null; then
        sed "s|^ExecStart=/usr/|ExecStart=$work/tree/usr/|" "$work/tree/usr/lib/systemd/user/kv7-fuzz.service" \
            > "$work/kv7-fuzz.service"
        systemd-analyze verify --man=no "$work/kv7-fuzz.service" \
            || fail "systemd-analyze does not verify the service in $(basename "$deb")"
    fi
    copyright="$work/tree/usr/share/doc/kv7-fuzz/copyright"
    for line in "^Files: \*$" "^License: AGPL-3+$" "^Files: .*/VST3_SDK/\*$" "^Files: .*/LV2_SDK/lv2/\*$" \
        "^License: AGPL-3$" "GNU AFFERO GENERAL PUBLIC LICENSE" "^License: GPL-3$" "^License: ISC$"; do
        grep -q "$line" "$copyright" || fail "the copyright file in $(basename "$deb") lacks a line matching $line"
    done
done
log "all checks passed: $*"
