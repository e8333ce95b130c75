#!/usr/bin/env bash
# Which of our fixes (cmake/patches/) a JUCE tree needs. Each JUCE version we
# build on has a series there, cmake/patches/VERSION.series, naming its fixes
# in the order they apply; the version is the one JUCE's own CMakeLists.txt
# declares, or for the modules alone (Debian's juce-modules-source) the one
# juce_core declares. A later release of the same major version that has no
# series of its own (Debian's next upload) takes the nearest earlier one: the
# build then refuses the tree unless each of those fixes applies to it, as it
# refuses any tree that lacks one. A tree older than every series, or of
# another major version, is refused.
# Usage: scripts/juce-patches.sh JUCE_DIR            prints the fixes' paths, one a line
#        scripts/juce-patches.sh --missing JUCE_DIR  prints the names of those the tree lacks
# Sourced, it defines juce_version, supported_juce_versions, series_for_version,
# patches_for_version, juce_patches and missing_juce_patches.

KV7_PATCHES_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")/../cmake/patches" && pwd)"

juce_version() {
    if [ -f "$1/CMakeLists.txt" ]; then
        sed -n 's/^project(JUCE VERSION \([0-9.]*\).*/\1/p' "$1/CMakeLists.txt" | head -n 1
    else
        tr -d '\r' < "$1/modules/juce_core/juce_core.h" 2> /dev/null | sed -n 's/^ *version: *\([0-9.]*\)$/\1/p' | head -n 1
    fi
}

supported_juce_versions() {
    local series versions=()
    for series in "$KV7_PATCHES_DIR"/*.series; do
        versions+=("$(basename "$series" .series)")
    done
    printf '%s\n' "${versions[@]}" | sort -V | paste -sd ',' | sed 's/,/, /g'
}

# Prints the version whose series JUCE version $1 takes: its own, or the
# nearest earlier one of its major version. Fails when there is none.
series_for_version() {
    local version="$1" nearest="" series candidate
    [ -n "$version" ] || return 1
    for series in "$KV7_PATCHES_DIR"/*.series; do
        candidate="$(basename "$series" .series)"
        [ "${candidate%%.*}" = "${version%%.*}" ] || continue
        # Not later than the tree, and later than the best so far.
        [ "$(printf '%s\n' "$candidate" "$version" | sort -V | tail -n 1)" = "$version" ] || continue
        [ -z "$nearest" ] || [ "$(printf '%s\n' "$nearest" "$candidate" | sort -V | tail -n 1)" = "$candidate" ] \
            || continue
        nearest="$candidate"
    done
    [ -n "$nearest" ] && echo "$nearest"
}

# Prints the path of each fix JUCE version $1 needs, the series file first.
patches_for_version() {
    local base
    base="$(series_for_version "$1")" || return 1
    local series="$KV7_PATCHES_DIR/$base.series"
    echo "$series"
    sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$series" | while read -r name; do
        echo "$KV7_PATCHES_DIR/$name"
    done
}

# Prints the path of each fix the tree in $1 needs, or fails naming the
# versions we support.
juce_patches() {
    local version
    version="$(juce_version "$1")"
    if ! series_for_version "$version" > /dev/null; then
        echo "$1 holds JUCE ${version:-of a version we cannot read}; KV-7 Fuzz builds on JUCE $(supported_juce_versions)" \
            "and their later releases of the same major version" >&2
        return 1
    fi
    patches_for_version "$version" | tail -n +2
}

# Prints the name of each fix the tree in $1 lacks. Fixes to one file stack
# (a later one changes lines an earlier one wrote), so they are taken out one
# by one, the last first, from a scratch copy of the files they touch: a fix
# is there when it comes out cleanly after the ones after it.
missing_juce_patches() {
    local tree="$1" patches scratch file p
    patches="$(juce_patches "$tree")" || return 1
    scratch="$(mktemp -d)"
    while read -r file; do
        mkdir -p "$scratch/$(dirname "$file")"
        cp "$tree/$file" "$scratch/$file" 2> /dev/null || true
    done < <(xargs -d '\n' sed -n 's|^+++ b/\([^\t\r]*\).*|\1|p' <<< "$patches" | sort -u)
    while read -r p; do
        patch -d "$scratch" -p1 -R --force --silent --no-backup-if-mismatch --reject-file=- < "$p" > /dev/null 2>&1 \
            || echo "${p#"$KV7_PATCHES_DIR"/}"
    done < <(tac <<< "$patches")
    rm -rf "$scratch"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    case "${1:-}" in
        --missing) missing_juce_patches "${2:?usage: scripts/juce-patches.sh --missing JUCE_DIR}" ;;
        *) juce_patches "${1:?usage: scripts/juce-patches.sh [--missing] JUCE_DIR}" ;;
    esac
fi
