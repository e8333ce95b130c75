#!/usr/bin/env bash
# Makes the Debian source package (3.0 (quilt)) of a release: the upstream
# tarball, kv7-fuzz_VERSION.orig.tar.gz, is the release's tag as git archive
# gives it (tracked files only, nothing built) without debian/, which is this
# checkout's. Writes the .orig.tar.gz, .debian.tar.xz and .dsc into
# out/source (KV7_SOURCE_DIR names another) and prints the .dsc's path on its
# last line. The version is debian/changelog's upstream version, the one
# cmake/Release.cmake states; the tag is vVERSION (--ref names another
# commit, as CI does before a release is tagged).
# Usage: scripts/source-package.sh [--ref REF]
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
version="$(dpkg-parsechangelog -l "$ROOT/debian/changelog" -S Version)"
upstream="${version%-*}"
upstream="${upstream#*:}"
ref="v$upstream"
if [ "${1:-}" = "--ref" ]; then
    ref="${2:?--ref needs a commit}"
fi
git -C "$ROOT" rev-parse --verify --quiet "$ref^{commit}" > /dev/null \
    || fail "no $ref to make the upstream tarball from: tag the release (git tag -s v$upstream), or name a commit with --ref"
grep -q "^set(KV7_VERSION $upstream)\$" <(git -C "$ROOT" show "$ref:cmake/Release.cmake") \
    || fail "$ref is not release $upstream (its cmake/Release.cmake says another version)"

OUT_DIR="${KV7_SOURCE_DIR:-$ROOT/out/source}"
mkdir -p "$OUT_DIR"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8 TZ=UTC
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$ROOT" log -1 --format=%ct "$ref")}"

orig="kv7-fuzz_$upstream.orig.tar.gz"
git -C "$ROOT" archive --format=tar --prefix="kv7-fuzz-$upstream/" "$ref" -- . ':(exclude)debian' \
    | gzip -9n > "$work/$orig"
tar -C "$work" -xzf "$work/$orig"
cp -R "$ROOT/debian" "$work/kv7-fuzz-$upstream/"
(cd "$work" && dpkg-source -b "kv7-fuzz-$upstream" > "$work/dpkg-source.log" 2>&1) \
    || { cat "$work/dpkg-source.log" >&2; fail "dpkg-source could not build the source package"; }
rm -f "$OUT_DIR"/kv7-fuzz_*
cp "$work/$orig" "$work/kv7-fuzz_$version.debian.tar.xz" "$work/kv7-fuzz_$version.dsc" "$OUT_DIR/"
echo "$OUT_DIR/kv7-fuzz_$version.dsc"
