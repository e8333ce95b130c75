#!/usr/bin/env bash
# The sanitizer runs, each configuration built once with clang:
# - AddressSanitizer with UndefinedBehaviorSanitizer (leak checking on): the
#   whole test suite, then the fuzzers at once (the three state readers, the
#   LV2 pedal's atom input and the VST3 process call), each for a bounded
#   number of runs over its seeds;
# - ThreadSanitizer: the concurrency test.
set -euo pipefail

. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
# A fixed seed and number of runs make CI's fuzzing repeatable (about a minute
# each here); KV7_FUZZ_RUNS=-1 with KV7_FUZZ_SECONDS fuzzes for a set time.
FUZZ_SECONDS="${KV7_FUZZ_SECONDS:-600}"
# Each fuzzer by its seed folder in tests/fuzz/corpus/, with its runs.
declare -A FUZZERS=([processor]=fuzz_processor_state [component]=fuzz_component_state [lv2]=fuzz_lv2_state
    [lv2-atoms]=fuzz_lv2_atoms [vst3-process]=fuzz_vst3_process)
declare -A FUZZ_RUNS=([processor]="${KV7_FUZZ_RUNS:-20000}" [component]="${KV7_FUZZ_RUNS:-200000}"
    [lv2]="${KV7_FUZZ_RUNS:-100000}" [lv2-atoms]="${KV7_FUZZ_RUNS:-50000}" [vst3-process]="${KV7_FUZZ_RUNS:-100000}")
bash "$ROOT/scripts/setup.sh" --for-sanitizers > /dev/null

asan="$ROOT/build-asan"
# clang is named to CMake rather than through CC and CXX, which JUCE's own
# build helper (juceaide, built while configuring) would take up too: it stays
# the compiler's of the release build, and ccache has it from there.
build() { # the folder, the sanitizer, what to build
    KV7_BUILD_FLAGS=plain bash "$ROOT/scripts/configure.sh" "$1" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DKV7_SANITIZER="$2" && cmake --build "$1" --target "$3"
}
phase "ASan build" build "$asan" address all

# The tests preload their crash library (tests/support/ThreadStacks.h) into
# the programs they start, ahead of the sanitizer's runtime.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:verify_asan_link_order=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
phase "ASan tests" with_display ctest --test-dir "$asan" --output-on-failure

fuzz() { # the seed folder
    local corpus status=0
    corpus="$(mktemp -d)"
    echo "fuzzing with ${FUZZERS[$1]}" >&2
    "$asan/tests/fuzz/${FUZZERS[$1]}" -seed=1 -runs="${FUZZ_RUNS[$1]}" -max_total_time="$FUZZ_SECONDS" \
        -timeout=10 -print_final_stats=1 "$corpus" "$ROOT/tests/fuzz/corpus/$1" || status=$?
    rm -rf "$corpus"
    return $status
}
# The fuzzers run at once, each using one core, and each one's output is
# shown whole when all are done.
fuzz_all() {
    local logs target status=0
    local -A fuzzer
    logs="$(mktemp -d)"
    for target in "${!FUZZERS[@]}"; do
        fuzz "$target" > "$logs/$target" 2>&1 &
        fuzzer[$target]=$!
    done
    for target in "${!FUZZERS[@]}"; do
        wait "${fuzzer[$target]}" || status=$?
        cat "$logs/$target" >&2
    done
    rm -rf "$logs"
    return $status
}
phase "fuzzing" fuzz_all

tsan="$ROOT/build-tsan"
phase "TSan build" build "$tsan" thread kv7_tests
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" phase "TSan test" "$tsan/tests/kv7_tests" "[concurrency]"
