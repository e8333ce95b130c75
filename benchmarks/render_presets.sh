#!/usr/bin/env bash
# Renders one input file through the pedal at each factory preset and at the
# pedal's defaults, with a given kv7-render (and so its plug-in): the same
# renders on two machines show how far their builds lie apart
# (benchmarks/compare_renders.py compares the folders).
# Usage: benchmarks/render_presets.sh KV7_RENDER IN.wav OUT_DIR
set -euo pipefail

render="${1:?usage: benchmarks/render_presets.sh KV7_RENDER IN.wav OUT_DIR}"
input="${2:?an input file}"
out="${3:?an output folder}"
mkdir -p "$out"

"$render" "$input" -o "$out/defaults.wav" > /dev/null
"$render" --list-presets | cut -d: -f1 | while read -r preset; do
    "$render" "$input" -o "$out/$(echo "$preset" | tr 'A-Z ' 'a-z-').wav" --preset "$preset" > /dev/null
done
