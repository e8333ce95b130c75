# Sourced by the build scripts. Paths inside the checkout are hashed relative
# to it by ccache, so a fresh clone (as CI makes) reuses an earlier one's cache.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$ROOT"
