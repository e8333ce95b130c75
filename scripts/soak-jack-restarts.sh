#!/usr/bin/env bash
# The standalone app through many restarts of its JACK server, as a player
# would meet them, under load: starts a JACK server (dummy driver) and the
# app, then stops the server, waits for the app to say it lost its device,
# starts the server again and waits for the app to say it plays again, and
# for the server's graph to run with it, over and over. Prints how many
# restarts the app survived; fails on the first death or stalled graph,
# showing the end of the app's output (the stacks of its threads when the
# tests' crash library is preloaded, as it is by default here).
# Usage: scripts/soak-jack-restarts.sh [--cycles N] [--app PATH]
#   --app      the app to run (default: the release build's); an ASan build's
#              app is run with LeakSanitizer off, as the JACK test runs it
#   KV7_SOAK_LOAD=busy|mixed|none  the load beside it (scripts/soak-load.sh)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
. "$ROOT/scripts/soak-load.sh"
bash "$ROOT/scripts/setup.sh" --for-soak > /dev/null

cycles=100
app="$ROOT/build/Source/Kv7Fuzz_artefacts/Release/Standalone/kv7-fuzz"
while [ $# -gt 0 ]; do
    case "$1" in
        --cycles) cycles="$2"; shift 2 ;;
        --app) app="$2"; shift 2 ;;
        *) echo "usage: $0 [--cycles N] [--app PATH]" >&2; exit 2 ;;
    esac
done
[ -x "$app" ] || { echo "no app at $app: build it first (scripts/build.sh)" >&2; exit 2; }

work="$(mktemp -d)"
server=kv7-soak
export JACK_DEFAULT_SERVER=$server JACK_NO_AUDIO_RESERVATION=1 HOME="$work/home"
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:verify_asan_link_order=0"
stacks="$(dirname "$(dirname "$(dirname "$(dirname "$(dirname "$app")")")")")/tests/support/libkv7_thread_stacks.so"
[ -f "$stacks" ] && export LD_PRELOAD="$stacks"

jackd_pid="" app_pid=""
# Stops the app (under its display wrapper), the server and the load.
cleanup() {
    pkill -9 -f "^$app" 2> /dev/null || true
    [ -n "$app_pid" ] && kill -9 "$app_pid" 2> /dev/null || true
    [ -n "$jackd_pid" ] && kill -9 "$jackd_pid" 2> /dev/null || true
    stop_soak_load
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_jackd() {
    rm -rf /dev/shm/jack*_"$server"_* 2> /dev/null || true
    jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 >> "$work/jackd.log" 2>&1 &
    jackd_pid=$!
}

stop_jackd() {
    kill -TERM "$jackd_pid"
    wait "$jackd_pid" || true
    jackd_pid=""
}

# Waits (for at most two minutes, a guard against a hang) until the app's
# output holds the message a given number of times; fails when the app died.
wait_for_message() { # the message, how many times
    local tries
    for ((tries = 0; tries < 1200; ++tries)); do
        kill -0 "$app_pid" 2> /dev/null || return 1
        [ "$(grep -c "$1" "$work/app.log" || true)" -ge "$2" ] && return 0
        sleep 0.1
    done
    echo "the app said \"$1\" no ${2}th time within two minutes" >&2
    return 1
}

# Whether the server's graph runs with the app in it: a client of its own
# records a second of the app's output. In a stalled graph no client runs a
# cycle, and the recording never ends (a guard of two minutes stops it).
graph_runs() {
    timeout 120 jack_rec -f "$work/out.wav" -d 1 "KV-7 Fuzz:out_1" > /dev/null 2>&1
}

died() {
    local status=0 hung
    # (app_pid is the display wrapper's; the app is its child.)
    for hung in $(pgrep -f "^$app"); do
        echo "the app hangs; the stacks of its threads:" >&2
        LD_PRELOAD= gdb -nx -batch -ex "thread apply all backtrace" -p "$hung" >&2 2>&1 || true
        kill -9 "$hung"
    done
    wait "$app_pid" || status=$?
    app_pid=""
    echo "the app ended (status $status) in restart $1 of $cycles; its output ended:" >&2
    tail -n 200 "$work/app.log" >&2
    echo "survived $(($1 - 1)) of $cycles restarts of its server" >&2
    exit 1
}

stalled() {
    echo "after restart $1 of $cycles the app said it plays again, but the server's graph has stalled;" \
        "the server printed:" >&2
    tail -n 20 "$work/jackd.log" >&2
    for hung in $(pgrep -f "^$app"); do
        echo "the stacks of the app's threads:" >&2
        LD_PRELOAD= gdb -nx -batch -ex "thread apply all backtrace" -p "$hung" >&2 2>&1 || true
    done
    echo "survived $(($1 - 1)) of $cycles restarts of its server" >&2
    exit 1
}

start_soak_load
trap cleanup EXIT
mkdir -p "$HOME"
start_jackd
# The app chooses JACK when a server runs as it starts (within five minutes,
# however busy the machine).
for ((tries = 0; ; ++tries)); do
    jack_lsp -s "$server" > /dev/null 2>&1 && break
    [ $tries -lt 3000 ] || { echo "jackd did not start: $(cat "$work/jackd.log")" >&2; exit 1; }
    sleep 0.1
done
with_display "$app" > "$work/app.log" 2>&1 &
app_pid=$!

for ((cycle = 1; cycle <= cycles; ++cycle)); do
    # The device it plays through before each stop: up, and found again.
    if [ $cycle -gt 1 ]; then
        wait_for_message "plays again through" $((cycle - 1)) || died $((cycle - 1))
        graph_runs || stalled $((cycle - 1))
    else
        for ((tries = 0; tries < 1200; ++tries)); do
            jack_lsp -s "$server" 2> /dev/null | grep -q "^KV-7 Fuzz:out_" && break
            kill -0 "$app_pid" 2> /dev/null || died 1
            sleep 0.1
        done
    fi
    stop_jackd
    wait_for_message "lost its audio device" $cycle || died $cycle
    start_jackd
done
wait_for_message "plays again through" $cycles || died $cycles
graph_runs || stalled $cycles
echo "the app survived $cycles of $cycles restarts of its JACK server under load ($(soak_load_name))"
