#!/usr/bin/env bash
# Makes the JUCE tree a Debian package build compiles against: a copy of the
# module sources Debian's juce-modules-source installs, with our fixes
# (cmake/patches/) applied to it. Its CMake support stays where the package
# installed it (the build is told with KV7_JUCE_CMAKE_DIR).
# Usage: scripts/juce-from-debian.sh MODULES_DIR TREE
set -euo pipefail

modules="${1:?usage: scripts/juce-from-debian.sh MODULES_DIR TREE}"
tree="${2:?usage: scripts/juce-from-debian.sh MODULES_DIR TREE}"
[ -f "$modules/juce_core/juce_core.h" ] || { echo "juce-from-debian: no JUCE modules in $modules" >&2; exit 1; }

rm -rf "$tree"
mkdir -p "$tree"
cp -R "$modules" "$tree/modules"
bash "$(dirname "${BASH_SOURCE[0]}")/patch-juce.sh" "$tree"
