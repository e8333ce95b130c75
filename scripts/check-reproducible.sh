#!/usr/bin/env bash
# Proves that the package builds reproducibly: two builds of the same commit
# give byte-identical .deb, tarball (and, for arm64, zip) files. Each build is
# a clone of the commit in a folder of its own, built from nothing (no
# compiler cache), at its own time, under another umask, time zone, locale and
# number of parallel jobs. cmp decides; where the files differ, diffoscope
# shows how (apt-get install diffoscope-minimal).
# With --repack it packs the one build already made twice instead, under the
# same differences: the package's own steps proved in a minute, as CI does.
# Usage: scripts/check-reproducible.sh [--repack] [--arch amd64|arm64]
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
repack=0 arch_args=()
while [ $# -gt 0 ]; do
    case "$1" in
        --repack) repack=1 ;;
        --arch) arch_args=(--arch "${2:?--arch needs amd64 or arm64}") && shift ;;
        *) fail "usage: scripts/check-reproducible.sh [--repack] [--arch amd64|arm64]" ;;
    esac
    shift
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
commit="$(git -C "$ROOT" rev-parse HEAD)"
[ $repack = 1 ] || [ -z "$(git -C "$ROOT" status --porcelain --untracked-files=no)" ] \
    || log "the checkout has uncommitted changes: the builds are of the commit, $commit, without them"

# One build: $1 names it, $2 its umask, $3 time zone, $4 locale, $5 jobs.
build() {
    local name="$1" tree="$ROOT"
    mkdir -p "$work/$name"
    if [ $repack = 0 ]; then
        tree="$work/$name/kv7-fuzz"
        git clone --quiet --no-local "$ROOT" "$tree"
        git -C "$tree" checkout --quiet "$commit"
    fi
    log "building $name: umask $2, TZ=$3, LC_ALL=$4, $5 jobs"
    (umask "$2" && cd "$tree" \
        && env TZ="$3" LC_ALL="$4" CMAKE_BUILD_PARALLEL_LEVEL="$5" CCACHE_DISABLE=$((1 - repack)) \
            KV7_PACKAGE_DIR="$work/$name/out" bash scripts/package.sh "${arch_args[@]}" > "$work/$name/log" 2>&1) \
        || { cat "$work/$name/log" >&2; fail "the $name build failed"; }
}
build first 0022 UTC C.UTF-8 "$(nproc)"
build second 0002 Pacific/Kiritimati de_DE.UTF-8 2

status=0
for file in "$work/first/out/"*; do
    other="$work/second/out/$(basename "$file")"
    if cmp -s "$file" "$other"; then
        echo "identical: $(basename "$file") ($(sha256sum < "$file" | cut -c1-16))"
    else
        echo "DIFFERENT: $(basename "$file")"
        status=1
        if command -v diffoscope > /dev/null; then
            diffoscope --text - "$file" "$other" || true
        fi
    fi
done
[ "$(ls "$work/first/out" | wc -l)" = "$(ls "$work/second/out" | wc -l)" ] || { echo "the builds made different files"; status=1; }
exit $status
