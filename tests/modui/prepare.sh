#!/usr/bin/env bash
# Unpacks and builds the pedalboard web UI for the tests, from the sources in
# SOURCES (mod-ui, tornado 4.3 and mod-host, as their README lists them) into
# CACHE, once for each set of sources: mod-host bound to the loopback address
# only, and mod-ui with its tornado and its lilv helper. Prints the folder
# that holds mod-host/ and mod-ui/.
# Usage: tests/modui/prepare.sh SOURCES CACHE
set -euo pipefail

sources="$1"
cache="$2"
mod_ui="$(ls "$sources"/mod-ui-*.tar.gz)"
tornado="$(ls "$sources"/tornado-*.tar.gz)"
mod_host="$(ls "$sources"/mod-host-*.tar.gz)"
key="$(cat "$mod_ui" "$tornado" "$mod_host" "${BASH_SOURCE[0]}" | sha256sum | cut -c1-16)"
tree="$cache/$key"

if [ ! -f "$tree/ready" ]; then
    rm -rf "$cache" && mkdir -p "$tree"
    for archive in "$mod_ui" "$tornado" "$mod_host"; do
        tar -xzf "$archive" -C "$tree"
    done

    # A test binds nothing that another machine could reach.
    sed -i 's/htonl(INADDR_ANY)/htonl(INADDR_LOOPBACK)/' "$tree/mod-host/src/socket.c"
    grep -q INADDR_ANY "$tree/mod-host/src/socket.c" && { echo "prepare: mod-host still binds every address" >&2; exit 1; }
    make -C "$tree/mod-host" -j"$(nproc)" mod-host > "$tree/mod-host.log" 2>&1 \
        || { cat "$tree/mod-host.log" >&2; exit 1; }

    # mod-ui puts its own folder first on Python's path; tornado 4.3 predates
    # Python 3.10, where MutableMapping moved to collections.abc.
    mv "$tree/tornado-"*/tornado "$tree/mod-ui/tornado"
    sed -i 's/collections\.MutableMapping/collections.abc.MutableMapping/' "$tree/mod-ui/tornado/httputil.py"
    sed -i 's/^import collections$/import collections\nimport collections.abc/' "$tree/mod-ui/tornado/httputil.py"
    make -C "$tree/mod-ui/utils" -j"$(nproc)" > "$tree/mod-ui-utils.log" 2>&1 \
        || { cat "$tree/mod-ui-utils.log" >&2; exit 1; }
    touch "$tree/ready"
fi

echo "$tree"
