#!/usr/bin/env bash
# Proves with piuparts that the package installs on a fresh Debian system
# (its dependencies from the release's archive), purges without leaving a
# file behind or changing one it does not own, and installs again. The
# system is the minimal root scripts/check-fresh-system.sh keeps (made first
# when missing), from this machine's own mirror. piuparts also upgrades from
# the release's kv7-fuzz where the archive has one; no release of the
# package is published yet, so it says it skips that. --upgrade-from OLD_DEB
# offers it an earlier package (the native 1.0.0 ones) in a repository of
# its own, which it installs and upgrades to DEB, then removes and purges.
# Usage (as root): scripts/check-piuparts.sh [--release trixie|bookworm] [--upgrade-from OLD_DEB] DEB
#
# piuparts mounts only a fresh /proc, /dev/pts and /dev/shm in its own copy
# of the root (never the machine's /dev), unmounts them and deletes the copy
# with rm --one-file-system; run without a terminal, it binds no console in.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
. "$ROOT/scripts/debian.sh"

release=trixie old=""
while [ $# -gt 1 ]; do
    case "$1" in
        --release) release="${2:?--release needs a codename}" ;;
        --upgrade-from) old="$(realpath "${2:?--upgrade-from needs a .deb}")" ;;
        *) break ;;
    esac
    shift 2
done
[ $# = 1 ] || fail "usage: scripts/check-piuparts.sh [--release trixie|bookworm] [--upgrade-from OLD_DEB] DEB"
deb="$(realpath "$1")"
[ "$(id -u)" -eq 0 ] || fail "piuparts needs root"
if ! command -v piuparts > /dev/null; then
    log "installing piuparts"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends piuparts > /dev/null \
        || fail "could not install piuparts"
fi

mirror="${KV7_DEBIAN_MIRROR:-$(system_mirror "$(debian_release)")}"
[ -n "$mirror" ] || fail "found no Debian mirror in this machine's apt sources: set KV7_DEBIAN_MIRROR to a Debian mirror's URL"
base="${XDG_CACHE_HOME:-$HOME/.cache}/kv7-fuzz/fresh-system/$release-$(dpkg --print-architecture)-base.tar"
[ -f "$base" ] || bash "$ROOT/scripts/check-fresh-system.sh" "$release" --base-only

work="$(mktemp -d)"
# Deleted only when nothing is mounted below it any more.
cleanup() {
    if awk -v prefix="$work/" 'index($2, prefix) == 1 { found = 1 } END { exit !found }' /proc/mounts; then
        log "not deleting $work: still mounted below it"
        return 1
    fi
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
# (piuparts unpacks its base with tar -z.)
gzip -1 < "$base" > "$work/base.tgz"
mkdir "$work/chroots"
upgrade=()
if [ -n "$old" ]; then
    mkdir "$work/old"
    cp "$old" "$work/old/"
    (cd "$work/old" && dpkg-scanpackages . > Packages 2> /dev/null)
    upgrade=(--bindmount="$work/old" --extra-repo="deb [trusted=yes] file://$work/old ./")
fi
log "piuparts $(dpkg-query -W -f='${Version}' piuparts) on $(basename "$deb"), on a fresh $release"
started=$SECONDS
status=0
# (debconf leaves its empty /var/cache/debconf/tmp.ci/ behind once a package
# it configures is purged; piuparts 1.1.7, Debian 12's, counts that against
# the package, later ones ignore it.)
piuparts --ignore=/var/cache/debconf/tmp.ci/ --distribution="$release" --mirror="$mirror" --basetgz="$work/base.tgz" --tmpdir="$work/chroots" \
    --log-file="$work/piuparts.log" "${upgrade[@]}" "$deb" < /dev/null > /dev/null 2>&1 || status=$?
grep -E "^[0-9.ms]+ (INFO|WARNING|ERROR):|^  (Unpacking|Setting up) kv7-fuzz " "$work/piuparts.log" || true
if [ $status != 0 ]; then
    tail -n 100 "$work/piuparts.log" >&2
    fail "piuparts failed on $(basename "$deb") (above)"
fi
log "piuparts passed in $((SECONDS - started)) s"
