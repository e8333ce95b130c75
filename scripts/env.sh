# Sourced by the build scripts.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# ccache hashes paths inside the checkout relative to it, and leaves the build
# folder out of the hash of debug builds, so a fresh clone (as CI makes)
# reuses an earlier one's cache.
export CCACHE_BASEDIR="$ROOT"
export CCACHE_NOHASHDIR=1

# Runs a command with an X display, starting a virtual one when there is none.
with_display() {
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
    fi
}
