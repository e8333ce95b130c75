#!/usr/bin/env bash
# The arm64 build proven under emulation, in one command: cross-builds the
# arm64 package and its tests (scripts/package.sh --arch arm64), installs it
# on a fresh arm64 Debian 12 root run by qemu, renders the demo and passes the
# LV2 tests there without a display (scripts/check-fresh-system.sh), and
# compares what the installed arm64 plug-in renders of this machine's demo riff
# at each preset with what this machine's own build renders of it. Fails when
# the two differ by -110 dBFS or more: what the maths libraries' tanhf leaves
# is near -118, while a multiply-add fused on one side only reaches -104.
# With --build-only it only cross-builds (CI builds beside its other work).
# Usage (as root): scripts/check-arm64.sh [--build-only]
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"

package="$(bash "$ROOT/scripts/package.sh" --arch arm64 | tail -n 1)"
cmake --build "$ROOT/build-arm64" --target kv7_bundle_tests kv7_contract_tests
[ "${1:-}" != --build-only ] || exit 0

# This machine's renders of its own demo riff, at each preset.
bash "$ROOT/scripts/configure.sh" "$ROOT/build"
cmake --build "$ROOT/build" --target kv7-render Kv7Fuzz_VST3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$ROOT/build/tools/render/kv7-render" --out-dir "$work/demo" > /dev/null
bash "$ROOT/benchmarks/render_presets.sh" "$ROOT/build/tools/render/kv7-render" "$work/demo/demo_dry.wav" "$work/here"

KV7_COMPARE_INPUT="$work/demo/demo_dry.wav" bash "$ROOT/scripts/check-fresh-system.sh" bookworm --arch arm64 --package "$package"

echo "The installed arm64 plug-in against this machine's build, the same riff at each preset:"
python3 "$ROOT/benchmarks/compare_renders.py" --limit -110 "$work/here" "${XDG_CACHE_HOME:-$HOME/.cache}/kv7-fuzz/fresh-system/bookworm-arm64-renders"
