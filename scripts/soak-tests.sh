#!/usr/bin/env bash
# Runs chosen tests of a build again and again under load, to count how often
# a rare failure happens. Prints the count of runs passed and failed, and keeps
# the output of each run that failed or traced a thread cancel (with the
# stacks of any crash or hang) in a folder it names. Every pthread_cancel in
# the tests and the programs they start prints the stacks of its process
# (KV7_TRACE_THREAD_CANCEL).
# Usage: scripts/soak-tests.sh BUILD_DIR CTEST_REGEX RUNS
#   (a build folder nothing rebuilds meanwhile: a program relinked under a
#   running test fails it)
#   KV7_SOAK_LOAD=busy|mixed|none  the load beside them (scripts/soak-load.sh)
#   e.g. KV7_SOAK_LOAD=mixed scripts/soak-tests.sh build "bundle:lv2: the pedal sounds as" 200
#        KV7_ARDOUR_REOPENS=50 scripts/soak-tests.sh build "ardour:" 1
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
. "$ROOT/scripts/soak-load.sh"

[ $# = 3 ] || { echo "usage: $0 BUILD_DIR CTEST_REGEX RUNS" >&2; exit 2; }
build="$1" regex="$2" runs="$3"

# One X display for all the runs.
if [ -z "${DISPLAY:-}" ]; then
    bash "$ROOT/scripts/setup.sh" --for-soak > /dev/null
    exec "${virtual_display[@]}" bash "$0" "$@"
fi

kept="$(mktemp -d -t kv7-soak.XXXXXX)"
export KV7_TRACE_THREAD_CANCEL=1
start_soak_load
passed=0 failed=0 cancels=0
for ((run = 1; run <= runs; ++run)); do
    log="$kept/run-$run.log"
    status=0
    ctest --test-dir "$build" -R "$regex" -V > "$log" 2>&1 || status=$?
    grep -q "No tests were found" "$log" && { echo "no test matches '$regex'" >&2; exit 2; }
    traced="$(grep -c "cancels thread" "$log" || true)"
    cancels=$((cancels + traced))
    if [ $status = 0 ]; then
        passed=$((passed + 1))
        [ "$traced" = 0 ] && rm -f "$log"
    else
        failed=$((failed + 1))
        echo "run $run failed: $log" >&2
    fi
done
echo "'$regex' in $build under load ($(soak_load_name)): $passed of $runs runs passed, $failed failed;" \
    "$cancels thread cancellations traced; logs of the runs that failed or traced one: $kept"
[ $failed = 0 ]
