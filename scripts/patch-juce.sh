#!/usr/bin/env bash
# Applies our fixes (cmake/patches/) to a JUCE 8.0.6 tree, such as a plain
# upstream checkout: the build refuses a tree that lacks any of them.
# Usage: scripts/patch-juce.sh JUCE_DIR
set -euo pipefail

JUCE_DIR="${1:?usage: scripts/patch-juce.sh JUCE_DIR}"
PATCHES_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../cmake/patches" && pwd)"

for p in "$PATCHES_DIR"/*.patch; do
    name="$(basename "$p")"
    if patch -d "$JUCE_DIR" -p1 -R --dry-run --force --silent < "$p" > /dev/null 2>&1; then
        echo "patch-juce: $name is already applied" >&2
    elif patch -d "$JUCE_DIR" -p1 --dry-run --force --silent < "$p" > /dev/null 2>&1; then
        patch -d "$JUCE_DIR" -p1 --forward --quiet --no-backup-if-mismatch < "$p" >&2
        echo "patch-juce: applied $name" >&2
    else
        echo "patch-juce: $name does not apply to $JUCE_DIR: this JUCE is not the 8.0.6 our fixes are made for" >&2
        exit 1
    fi
done
