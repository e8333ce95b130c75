#!/usr/bin/env bash
# How fast kv7-render processes a 60 s stereo 48 kHz file, end to end: reading
# the file, loading the bundle, the fuzz, and writing the result.
# Usage: benchmarks/render_speed.sh [BUILD_DIR]
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
command -v sox >/dev/null || { echo "render_speed.sh needs sox (apt-get install sox)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

sox -n -r 48000 -c 2 -b 32 -e floating-point "$work/in.wav" synth 60 pluck E2 pluck B2 fade 0 60 2 vol 0.5
for run in 1 2 3; do
    start=$(date +%s.%N)
    "$BUILD_DIR/tools/render/kv7-render" "$work/in.wav" -o "$work/out.wav" >/dev/null
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" -v r="$run" \
        'BEGIN { t = e - s; printf "run %d: 60 s of stereo 48 kHz rendered in %.2f s (%.0fx real time)\n", r, t, 60 / t }'
done
