#!/usr/bin/env bash
# An estimate, not a measurement, of the CPU share KV-7 Fuzz takes on a
# Raspberry Pi 4 (Cortex-A72 at 1.5 GHz) at 48 kHz in blocks of 128, with
# Guitarix's fuzz face (Debian's guitarix-lv2, arm64) beside it for scale.
# Emulation cannot time a Pi, but it can count: qemu runs each arm64 LV2
# plug-in through kv7_lv2_cost (the lilv host of the tests) for two lengths,
# and the difference in executed instructions gives the instructions one
# sample costs, its maths library calls included. The share then follows for
# an assumed one to two instructions a clock cycle, which is what an
# out-of-order core like the A72 sustains on such code; the real figure
# depends on it, and on the memory system, so read it as a range.
# Usage: benchmarks/pi_estimate.sh [ARM64_BUILD_DIR]   (after scripts/package.sh --arch arm64)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build-arm64}"
cost="$BUILD/tests/kv7_lv2_cost"
[ -x "$cost" ] || { echo "pi_estimate.sh: no $cost: build it (cmake --build $BUILD --target kv7_lv2_cost)" >&2; exit 1; }
command -v qemu-aarch64-static > /dev/null || { echo "pi_estimate.sh needs qemu-user-static" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -qq -o APT::Sandbox::User=root guitarix-lv2:arm64 && dpkg-deb -x guitarix-lv2_*_arm64.deb guitarix) \
    || { echo "pi_estimate.sh: cannot fetch guitarix-lv2:arm64 (dpkg --add-architecture arm64; apt-get update)" >&2; exit 1; }

kv7_bundle="$(find "$BUILD/Source/Kv7Fuzz_artefacts" -maxdepth 3 -name "KV-7 Fuzz.lv2" -type d | head -n 1)"
plugins=(
    "KV-7 Fuzz|$kv7_bundle|urn:quenmar-pedals:kv7-fuzz"
    "Guitarix fuzz face|$work/guitarix/usr/lib/lv2/gx_fuzzface.lv2|http://guitarix.sourceforge.net/plugins/gx_fuzzface_#_fuzzface_"
)

instructions() { # bundle, URI, seconds
    qemu-aarch64-static -d in_asm,exec,nochain -D "$work/qemu.log" "$cost" "$1" "$2" "$3" > /dev/null
    python3 "$ROOT/benchmarks/count_instructions.py" "$work/qemu.log"
}

short=0.1 long=0.3
echo "Raspberry Pi 4 estimate: 48 kHz, blocks of 128, one Cortex-A72 core at 1.5 GHz"
for entry in "${plugins[@]}"; do
    IFS='|' read -r name bundle uri <<< "$entry"
    first="$(instructions "$bundle" "$uri" $short)"
    second="$(instructions "$bundle" "$uri" $long)"
    awk -v name="$name" -v a="$first" -v b="$second" -v s="$short" -v l="$long" 'BEGIN {
        per_sample = (b - a) / ((l - s) * 48000)
        per_second = per_sample * 48000
        printf "%-20s %7.0f instructions a sample; %5.1f %% of a core at 2 per cycle, %5.1f %% at 1\n",
            name, per_sample, 100 * per_second / (2 * 1.5e9), 100 * per_second / 1.5e9
    }'
done
