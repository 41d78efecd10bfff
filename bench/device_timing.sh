#!/usr/bin/env bash
# Heard timing of the devices inside a JACK graph: a dummy-backend jackd at
# 48 kHz with 64-frame periods under a server name of its own (real-time
# when the system allows it, else without), then device_timing idle and with
# one core kept busy (yes >/dev/null), with the load average beside each run.
# Usage: bench/device_timing.sh BUILD_DIR [ROUNDS] [LATENCIES_MS]
set -euo pipefail
build=$1 rounds=${2:-3} latencies=${3:-4}
program=$build/bench/device_timing
export JACK_DEFAULT_SERVER="rsd-bench-$$" JACK_NO_START_SERVER=1
log=$(mktemp)
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -f "$log"; }
trap cleanup EXIT

start_server() {
    jackd "$@" -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 64 >"$log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do
        jack_lsp >/dev/null 2>&1 && return 0
        kill -0 "${pids[-1]}" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
if start_server -R; then
    mode="real-time (-R)"
else
    start_server --no-realtime || { cat "$log" >&2; exit 1; }
    mode="no real-time (-R refused)"
fi
echo "jackd -d dummy -r 48000 -p 64, $mode"

for state in idle busy; do
    busy=()
    if [[ $state == busy ]]; then
        yes >/dev/null &
        busy=($!)
        pids+=($!)
    fi
    RSD_LOAD="$state, load $(cut -d' ' -f1-3 /proc/loadavg)" "$program" "$rounds" "$latencies"
    [[ ${#busy[@]} -eq 0 ]] || kill "${busy[0]}"
done
