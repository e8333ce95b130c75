#!/usr/bin/env bash
# How fast kv7-render processes audio end to end (reading the file, loading
# the bundle, the fuzz, writing the result), and the most memory it holds
# doing so:
# - one stereo 96 kHz float file of 10 seconds, 10 minutes and an hour,
#   generated here (the hour takes 2.8 GB of disk for a moment);
# - a folder of eight one-minute stereo 48 kHz takes rendered with --jobs 1
#   and with --jobs 2, and the speed-up of the second.
# Usage: benchmarks/render_speed.sh [BUILD_DIR] [SECONDS...]
#   e.g. benchmarks/render_speed.sh build 60     one minute only, then the folder
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build}"
shift || true
lengths=("${@:-10 600 3600}")
for tool in sox /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "render_speed.sh needs sox and GNU time (apt-get install sox time)" >&2; exit 1; }
done
render="$BUILD_DIR/tools/render/kv7-render"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Runs kv7-render with the arguments given; sets elapsed (s) and peak (kB).
timed_render() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$render" --quiet "$@" > /dev/null
    read -r elapsed peak < "$work/time"
}

for seconds in ${lengths[*]}; do
    sox -n -r 96000 -c 2 -b 32 -e floating-point "$work/in.wav" synth "$seconds" pluck E2 pluck B2 vol 0.5
    timed_render "$work/in.wav" -o "$work/out.wav"
    awk -v s="$seconds" -v t="$elapsed" -v kb="$peak" 'BEGIN {
        printf "%5d s of stereo 96 kHz: rendered in %.1f s (%.0fx real time), peak memory %.1f MB\n", s, t, s / t, kb / 1024 }'
    rm -f "$work/in.wav" "$work/out.wav"
done

takes=8
mkdir "$work/takes"
for ((i = 1; i <= takes; ++i)); do
    sox -n -r 48000 -c 2 -b 24 "$work/takes/take$i.wav" synth 60 pluck E2 pluck B2 vol 0.5
done
declare -A took
for jobs in 1 2; do
    timed_render "$work/takes" --out-dir "$work/out$jobs" --jobs "$jobs"
    took[$jobs]=$elapsed
    awk -v n="$takes" -v j="$jobs" -v t="$elapsed" -v kb="$peak" 'BEGIN {
        printf "%d one-minute stereo 48 kHz takes, --jobs %d: rendered in %.1f s (%.0fx real time), peak memory %.1f MB\n",
            n, j, t, n * 60 / t, kb / 1024 }'
done
awk -v one="${took[1]}" -v two="${took[2]}" -v cores="$(nproc)" 'BEGIN {
    printf "--jobs 2 renders the folder %.2f times as fast as --jobs 1 (%d cores)\n", one / two, cores }'
