#!/usr/bin/env bash
# Heard timing of the devices inside a JACK graph, then the window's first
# sound (see the end). First: a dummy-backend jackd at 48 kHz with
# PERIOD-frame periods (64 unless given) under a server name of its own
# (real-time when the system allows it, else without), then device_timing
# idle, with one core kept busy (yes >/dev/null), and with that and a build
# beside it (one of our files compiled over and over, ccache off: the same
# work every run), with the load average beside each round.
# Usage: bench/device_timing.sh BUILD_DIR [ROUNDS] [LATENCIES_MS] [PERIOD]
set -euo pipefail
build=$1 rounds=${2:-3} latencies=${3:-4} period=${4:-64}
program=$build/bench/device_timing
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lib/jack.sh"
jack_turn rsd-bench
log=$(mktemp)
work=$(mktemp -d)
pids=()
current=() # the first-sound round's programs while they run
cleanup() { for p in "${current[@]}" "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$log" "$work"; }
trap cleanup EXIT

start_server() {
    jackd "$@" -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p "$period" >"$log" 2>&1 {jack_turn_fd}>&- &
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
echo "jackd -d dummy -r 48000 -p $period, $mode"

# The compiler's command for one of our files, as the build has it, writing
# to a file of our own.
compile_command() {
    python3 - "$build/compile_commands.json" "$work/busy.o" <<'PY'
import json, shlex, sys
entry = next(e for e in json.load(open(sys.argv[1])) if e["file"].endswith("/phrase/Playback.cpp"))
words = shlex.split(entry["command"])
if words[0] == "ccache":
    words = words[1:]
out, skip = [], False
for w in words:
    if skip:
        skip = False
    elif w in ("-MD",):
        pass
    elif w in ("-MT", "-MF", "-o"):
        skip = True
    else:
        out.append(w)
print("cd " + shlex.quote(entry["directory"]) + " && " + shlex.join(out + ["-o", sys.argv[2]]))
PY
}
compile=$(compile_command)

for state in idle "one core busy" "one core busy and a build"; do
    busy=()
    if [[ $state != idle ]]; then
        yes >/dev/null &
        busy+=($!)
        pids+=($!)
    fi
    if [[ $state == *build ]]; then
        (
            trap 'kill "$c" 2>/dev/null; exit 0' TERM
            while :; do
                CCACHE_DISABLE=1 bash -c "$compile" >/dev/null 2>&1 &
                c=$!
                wait "$c"
            done
        ) &
        busy+=($!)
        pids+=($!)
        sleep 1
    fi
    RSD_LOAD="$state" "$program" "$rounds" "$latencies"
    for p in "${busy[@]}"; do
        kill "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
done

# ---- First sound: the window's Play clicked the moment the window maps, in
# an Xvfb of its own, beside a bare Qt window's start in the same rounds.
# Times are from launch (date +%s%N) to: the window shown; the synthesizer's
# JACK port present; the first sample above silence at the JACK recorder.
# The click's time is taken as xdotool is started, so "after the click"
# includes xdotool's own start and the X server's delivery.
demo=$build/app/Project1 bare=$build/bench/bare_window
if ! [[ -x $demo && -x $bare ]] || ! command -v xdotool >/dev/null || ! command -v Xvfb >/dev/null; then
    echo "first sound: skipped (needs $demo, $bare, xdotool and Xvfb)"
    exit 0
fi
source "$root/scripts/lib/xvfb.sh"
start_xvfb "$work"
pids+=("$xvfb_pid")
now_ns() { date +%s%N; }
# NAME PID START: ns from START until a window titled NAME is shown. A
# program that ends first fails the script with what it said ($work/NAME.err).
shown_after() {
    until xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; do
        if ! kill -0 "$2" 2>/dev/null; then
            echo "$1 ended before its window showed; it said:" >&2
            cat "$work/$1.err" >&2
            return 1
        fi
        sleep 0.002
    done
    echo $(($(now_ns) - $3))
}
ms() { awk -v ns="$1" 'BEGIN { printf "%.0f", ns / 1e6 }'; }
spread() { printf "%s\n" "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "min %d median %d max %d ms", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
bare_ms=() shown_ms=() port_ms=() start_ms=() click_ms=()
echo "first sound (Play clicked as the window maps; load $(cut -d' ' -f1-3 /proc/loadavg))"
for round in $(seq "$rounds"); do
    start=$(now_ns)
    "$bare" >/dev/null 2>"$work/Bare Qt window.err" &
    pid=$!
    current=("$pid")
    bare_ns=$(shown_after "Bare Qt window" "$pid" "$start")
    kill "$pid"
    wait "$pid" || true

    "$program" first-sound 20 >"$work/first" &
    listener=$!
    current=("$listener")
    until grep -q listening "$work/first"; do sleep 0.01; done
    start=$(now_ns)
    "$demo" >/dev/null 2>"$work/Range Serialism Demo.err" &
    pid=$!
    current+=("$pid")
    shown_ns=$(shown_after "Range Serialism Demo" "$pid" "$start")
    window=$(xdotool search --onlyvisible --name '^Range Serialism Demo$' | head -1)
    xdotool mousemove --window "$window" 69 188 # the middle of Play
    click=$(now_ns)
    xdotool click 1
    wait "$listener" || true
    read -r _ port _ sound < <(tail -n1 "$work/first")
    kill "$pid"
    wait "$pid" || true
    current=()
    if [[ ${sound:-0} == 0 ]]; then
        echo "  round $round: no sound within 20 s"
        continue
    fi
    bare_ms+=("$(ms "$bare_ns")") shown_ms+=("$(ms "$shown_ns")") port_ms+=("$(ms $((port - start)))")
    start_ms+=("$(ms $((sound - start)))") click_ms+=("$(ms $((sound - click)))")
    echo "  round $round (load $(cut -d' ' -f1-3 /proc/loadavg)): bare Qt window shown ${bare_ms[-1]} ms;" \
        "demo window shown ${shown_ms[-1]} ms, synthesizer's port ${port_ms[-1]} ms," \
        "first sound ${start_ms[-1]} ms after start, ${click_ms[-1]} ms after the click"
done
if ((${#start_ms[@]} > 0)); then
    echo "  bare Qt window shown:   $(spread "${bare_ms[@]}")"
    echo "  demo window shown:      $(spread "${shown_ms[@]}")"
    echo "  synthesizer's port:     $(spread "${port_ms[@]}")"
    echo "  first sound after start: $(spread "${start_ms[@]}")"
    echo "  first sound after click: $(spread "${click_ms[@]}")"
fi
