#!/usr/bin/env bash
# How fast kv7-render processes a stereo file end to end (reading the file,
# loading the bundle, the fuzz, writing the result), and the most memory it
# holds doing so: for 10 seconds, 10 minutes and an hour of stereo 96 kHz
# float, generated here (the hour takes 2.8 GB of disk for a moment).
# Usage: benchmarks/render_speed.sh [BUILD_DIR] [SECONDS...]
#   e.g. benchmarks/render_speed.sh build 60     one minute only
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
shift || true
lengths=("${@:-10 600 3600}")
for tool in sox /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "render_speed.sh needs sox and GNU time (apt-get install sox time)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for seconds in ${lengths[*]}; do
    sox -n -r 96000 -c 2 -b 32 -e floating-point "$work/in.wav" synth "$seconds" pluck E2 pluck B2 vol 0.5
    /usr/bin/time -f "%e %M" -o "$work/time" "$BUILD_DIR/tools/render/kv7-render" "$work/in.wav" -o "$work/out.wav" > /dev/null
    read -r elapsed peak < "$work/time"
    awk -v s="$seconds" -v t="$elapsed" -v kb="$peak" 'BEGIN {
        printf "%5d s of stereo 96 kHz: rendered in %.1f s (%.0fx real time), peak memory %.1f MB\n", s, t, s / t, kb / 1024 }'
    rm -f "$work/in.wav" "$work/out.wav"
done
