# Sourced by the soak scripts: a load on every core of the machine, started
# and stopped with the script. KV7_SOAK_LOAD says which:
#   busy   two shell busy loops and stress-ng's memory worker (the default)
#   mixed  stress-ng's CPU workers on two cores, its memory and disk workers
#   none   no load
start_soak_load() {
    soak_load_pids=()
    case "${KV7_SOAK_LOAD:-busy}" in
        busy)
            local i
            for i in 1 2; do
                (while :; do :; done) &
                soak_load_pids+=($!)
            done
            stress-ng --vm 1 --quiet &
            soak_load_pids+=($!)
            ;;
        mixed)
            stress-ng --cpu 2 --vm 1 --hdd 1 --temp-path "${TMPDIR:-/tmp}" --quiet &
            soak_load_pids+=($!)
            ;;
        none) ;;
        *)
            echo "KV7_SOAK_LOAD is busy, mixed or none, not ${KV7_SOAK_LOAD}" >&2
            return 2
            ;;
    esac
    # The load stops with the script, also when it is stopped by a signal.
    trap stop_soak_load EXIT
    trap 'exit 130' INT TERM
}

stop_soak_load() {
    local pid
    for pid in "${soak_load_pids[@]}"; do
        kill "$pid" 2> /dev/null || true
    done
    wait "${soak_load_pids[@]}" 2> /dev/null || true
    soak_load_pids=()
}

soak_load_name() {
    case "${KV7_SOAK_LOAD:-busy}" in
        busy) echo "two busy loops and stress-ng --vm 1" ;;
        mixed) echo "stress-ng --cpu 2 --vm 1 --hdd 1" ;;
        none) echo "no load" ;;
    esac
}
