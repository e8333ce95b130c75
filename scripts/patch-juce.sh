#!/usr/bin/env bash
# Applies our fixes (cmake/patches/) that a JUCE tree's version needs to that
# tree, such as a plain upstream checkout: the build refuses a tree that lacks
# any of them.
# Usage: scripts/patch-juce.sh JUCE_DIR
set -euo pipefail

JUCE_DIR="${1:?usage: scripts/patch-juce.sh JUCE_DIR}"
. "$(dirname "${BASH_SOURCE[0]}")/juce-patches.sh"

patches="$(juce_patches "$JUCE_DIR")"
version="$(juce_version "$JUCE_DIR")"
missing="$(missing_juce_patches "$JUCE_DIR")"
series="$(series_for_version "$version")"
[ "$series" = "$version" ] || echo "patch-juce: JUCE $version has no series of its own; taking $series's, the nearest earlier one" >&2
if [ -z "$missing" ]; then
    echo "patch-juce: all our fixes for JUCE $version are already applied" >&2
    exit 0
fi
# (A fix may change lines a later one changes again, so whether one is
# applied is the series' answer, not that of the fix alone.)
while read -r p; do
    name="${p#"$KV7_PATCHES_DIR"/}"
    if ! grep -qxF "$name" <<< "$missing"; then
        echo "patch-juce: $name is already applied" >&2
    elif patch -d "$JUCE_DIR" -p1 --dry-run --force --silent < "$p" > /dev/null 2>&1; then
        patch -d "$JUCE_DIR" -p1 --forward --quiet --no-backup-if-mismatch < "$p" >&2
        echo "patch-juce: applied $name" >&2
    else
        echo "patch-juce: $name does not apply to $JUCE_DIR, though it declares JUCE $version: is the tree changed?" >&2
        exit 1
    fi
done <<< "$patches"
