#!/usr/bin/env bash
# What Debian's build flags (hardening included: stack protector, fortified
# functions, PIE, immediate binding) cost the pedal: the chain's benchmark
# (kv7_benchmarks --quick: 48 kHz, block 256) of the release build, which has
# them (scripts/configure.sh), beside the same sources built without them.
# The second build goes to build-plain-flags; both stay for a next run.
# Usage: benchmarks/build_flags_speed.sh
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
for flags in debian plain; do
    folder="$ROOT/build"
    [ $flags = debian ] || folder="$ROOT/build-plain-flags"
    KV7_BUILD_FLAGS=$flags bash "$ROOT/scripts/configure.sh" "$folder" > /dev/null 2>&1
    cmake --build "$folder" --target kv7_benchmarks > /dev/null
done

echo "The chain at 48 kHz, block 256 (real-time factor, CPU per frame), with Debian's build flags and without:"
for flags in debian plain; do
    folder="$ROOT/build"
    [ $flags = debian ] || folder="$ROOT/build-plain-flags"
    # The chain's table, the reference's columns left out: the product's alone.
    "$folder/benchmarks/kv7_benchmarks" --quick | awk -v flags="$flags" '
        /^ *48\.0 kHz/ && !/%/ {
            controls = $5
            for (i = 6; $i !~ /x$/; i++) controls = controls " " $i
            printf "  %-6s  block %s, %-6s %-8s %10s %6s ns\n", flags, $3, $4, controls, $i, $(i + 1)
        }'
done
