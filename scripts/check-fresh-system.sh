#!/usr/bin/env bash
# Proves the README's two commands on a fresh Debian system. Builds a minimal
# root of the given release with mmdebstrap from this machine's own mirror,
# copies the checkout in, and runs there, as a new user would:
#   - with --package DEB first: installs the package with apt, renders the demo
#     with the installed plug-in, removes the package and checks that nothing
#     of it is left;
#   - scripts/build.sh, then the quick test mode of scripts/test.sh.
# Usage (as root): scripts/check-fresh-system.sh bookworm|trixie [--package DEB]
#
# This runs as root on a developer's or CI's machine, so the root is handled
# with care: it gets a fresh /proc, /dev/pts and /dev/shm of its own and never
# the machine's /dev (mmdebstrap's root has the device nodes a build needs);
# when done, every process left inside it is stopped and everything unmounted,
# and the root is deleted only once nothing is mounted below it, with
# rm --one-file-system. The minimal root (as a tarball) and a compiler cache
# are kept in the user's cache folder so that repeat runs are fast.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
. "$ROOT/scripts/debian.sh"

release="${1:-}"
case "$release" in
    bookworm | trixie) ;;
    *)
        echo "usage: scripts/check-fresh-system.sh bookworm|trixie [--package DEB]" >&2
        exit 2
        ;;
esac
package=""
if [ "${2:-}" = "--package" ]; then
    package="$(realpath "${3:?--package needs the path of a .deb}")"
fi

log() { echo "check-fresh-system: $*" >&2; }
fail() {
    log "$*"
    exit 1
}

[ "$(id -u)" -eq 0 ] || fail "building a root and entering it needs root"
if ! command -v mmdebstrap > /dev/null; then
    log "installing mmdebstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends mmdebstrap >&2 \
        || fail "could not install mmdebstrap"
fi

mirror="${KV7_DEBIAN_MIRROR:-$(system_mirror "$(debian_release)")}"
[ -n "$mirror" ] || fail "found no Debian mirror in this machine's apt sources: set KV7_DEBIAN_MIRROR to a Debian mirror's URL"

CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/kv7-fuzz/fresh-system"
base="$CACHE/$release-base.tar"
ccache_dir="$CACHE/$release-ccache"
root="$CACHE/$release-root"
mkdir -p "$CACHE" "$ccache_dir"

mounted_below() {
    awk -v prefix="$root/" '$2 == substr(prefix, 1, length(prefix) - 1) || index($2, prefix) == 1 { print $2 }' /proc/mounts
}

# Stops what still runs inside the root, unmounts what this script mounted
# and deletes the root only when nothing is mounted below it any more.
remove_root() {
    [ -d "$root" ] || return 0
    local pid
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
        if [ "$(readlink "/proc/$pid/root" 2> /dev/null)" = "$root" ]; then
            kill -KILL "$pid" 2> /dev/null || true
        fi
    done
    sleep 1
    local target
    for target in "$root/dev/shm" "$root/dev/pts" "$root/proc"; do
        if mountpoint -q "$target" 2> /dev/null; then
            umount "$target" || umount -l "$target" || true
        fi
    done
    if [ -n "$(mounted_below)" ]; then
        log "not deleting $root: still mounted below it: $(mounted_below | tr '\n' ' ')"
        return 1
    fi
    rm -rf --one-file-system "$root"
}

run_inside() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 CCACHE_DIR=/var/cache/kv7-ccache DEBIAN_FRONTEND=noninteractive \
        bash -c "$1"
}

remove_root || fail "clean up $root by hand first"
trap 'remove_root || true' EXIT

started=$SECONDS
if [ ! -f "$base" ]; then
    log "creating a minimal $release root from $mirror"
    mmdebstrap --variant=minbase --format=tar --include=ca-certificates,debian-archive-keyring \
        "$release" "${base%.tar}.partial.tar" "$mirror" >&2
    mv "${base%.tar}.partial.tar" "$base"
    log "minimal root created in $((SECONDS - started)) s"
fi

mkdir -p "$root"
tar -C "$root" -xf "$base"
mkdir -p "$root/proc" "$root/dev/pts" "$root/dev/shm" "$root/src" "$root/var/cache/kv7-ccache"
mount -t proc proc "$root/proc"
mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2> /dev/null || true

# The checkout as git sees it (tracked and new files, nothing ignored), and
# the compiler cache of earlier runs.
(cd "$ROOT" && git ls-files -z --cached --others --exclude-standard | tar -cf - --null -T -) | tar -C "$root/src" -xf -
cp -a "$ccache_dir/." "$root/var/cache/kv7-ccache/"

if [ -n "$package" ]; then
    cp "$package" "$root/tmp/"
    name="$(basename "$package")"
    log "installing $name on a fresh $release"
    run_inside "set -e
        apt-get update -qq
        apt-get install -y -qq --no-install-recommends ./tmp/$name > /dev/null
        cd /tmp
        kv7-render --version
        kv7-render --out-dir /tmp/demo
        kv7-render --plugin '/usr/lib/vst3/KV-7 Fuzz.vst3' /tmp/demo/demo_dry.wav -o /tmp/wet.wav --sustain 0.8
        # The app and the LV2 plug-in find every library they link.
        missing=\$(ldd /usr/bin/kv7-fuzz '/usr/lib/lv2/KV-7 Fuzz.lv2/libKV-7 Fuzz.so' | grep 'not found' || true)
        if [ -n \"\$missing\" ]; then
            echo \"the package's programs lack libraries: \$missing\" >&2
            exit 1
        fi
        apt-get purge -y -qq kv7-fuzz > /dev/null
        left=\$(ls -d '/usr/lib/vst3/KV-7 Fuzz.vst3' '/usr/lib/lv2/KV-7 Fuzz.lv2' /usr/bin/kv7-fuzz /usr/bin/kv7-render \\
            /usr/bin/kv7-snapshot /usr/share/applications/kv7-fuzz.desktop /usr/share/pixmaps/kv7-fuzz.png 2> /dev/null || true)
        if [ -n \"\$left\" ] || dpkg -l kv7-fuzz 2> /dev/null | grep -q '^ii'; then
            echo \"removing the package left \$left behind\" >&2
            exit 1
        fi
        echo 'the package installed, rendered, found its libraries and was removed without a trace'"
fi

log "running the README's commands on a fresh $release"
build_started=$SECONDS
run_inside "set -e; cd /src; bash scripts/build.sh"
log "scripts/build.sh took $((SECONDS - build_started)) s"
test_started=$SECONDS
run_inside "set -e; cd /src; KV7_SANITIZERS=0 bash scripts/test.sh"
log "scripts/test.sh (quick) took $((SECONDS - test_started)) s"

rm -rf "$ccache_dir" && mkdir -p "$ccache_dir" && cp -a "$root/var/cache/kv7-ccache/." "$ccache_dir/"
log "the README's commands passed on a fresh $release in $((SECONDS - started)) s"
