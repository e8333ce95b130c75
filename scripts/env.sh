# Sourced by the build scripts.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# ccache hashes paths inside the checkout relative to it, and leaves the build
# folder out of the hash of debug builds, so a fresh clone (as CI makes)
# reuses an earlier one's cache.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1

# Two tests at once: the suite's own take turns (tests/CMakeLists.txt), and
# Ardour's, which mostly waits, runs beside them.
export CTEST_PARALLEL_LEVEL=2

# A virtual X display for a command (apt-get install xvfb xauth). It never
# starts afresh: an X server left without clients does by default, and
# refuses the connections made meanwhile, so a test program starting just as
# the one before it has closed its last window could find no display.
virtual_display=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")

# Runs a command with an X display, starting a virtual one when there is none.
with_display() {
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
    else
        "${virtual_display[@]}" "$@"
    fi
}

# A script's messages, on standard error under the script's name; fail ends
# the script with one.
log() { echo "$(basename "$0" .sh): $*" >&2; }
fail() {
    log "$*"
    exit 1
}

# Runs a command as one named phase of a longer run. With KV7_PHASE_LOG set
# (CI sets it), how long the phase took and how it ended go into that file.
phase() {
    local name="$1" started=$SECONDS status=0
    shift
    "$@" || status=$?
    if [ -n "${KV7_PHASE_LOG:-}" ]; then
        printf '%s\t%d\t%s\n' "$name" $((SECONDS - started)) "$([ $status = 0 ] && echo passed || echo failed)" \
            >> "$KV7_PHASE_LOG"
    fi
    return $status
}
