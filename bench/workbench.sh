#!/usr/bin/env bash
# The row workbench's figures, in an Xvfb of its own at a projector's
# 1280x720:
#  - its start, from launch to its window shown, beside a bare Qt window of
#    its size (the anchor) and the demo window, taking turns in each round,
#    with each one's ratio to the anchor a round;
#  - workbench_bench's: a new row on screen, a search's first rows on
#    screen, and the event loop while a search runs.
# Usage: bench/workbench.sh [BUILD-DIR] [ROUNDS]   (default build/release, 5)
# Needs: xvfb, xdotool. Build in Release for figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$root/build/release}")
rounds=${2:-5}
workbench=$build/app/range-serialism-workbench bare=$build/bench/bare_window figures=$build/bench/workbench_bench
demo=$build/app/Project1
for program in "$workbench" "$bare" "$figures" "$demo"; do
    [[ -x $program ]] || { echo "no $program: build the benchmarks (-DRSD_BENCHMARKS=ON)" >&2; exit 1; }
done
work=$(mktemp -d)
xvfb_pid= pid=
cleanup() {
    set +e
    [[ -n $pid ]] && { kill "$pid"; wait "$pid"; } 2>/dev/null
    [[ -n $xvfb_pid ]] && { kill "$xvfb_pid"; wait "$xvfb_pid"; } 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
source "$root/scripts/lib/xvfb.sh"
XVFB_SCREEN=1280x720 start_xvfb "$work"

now_ns() { date +%s%N; }
# TITLE START: ns from START until a window titled TITLE is shown (polled
# every 2 ms: xdotool's own --sync polls only every half second).
shown_after() {
    until xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1; do
        kill -0 "$pid" 2>/dev/null || { echo "$1 ended before its window showed: $(cat "$work/err")" >&2; exit 1; }
        sleep 0.002
    done
    echo $(($(now_ns) - $2))
}
ms() { awk -v ns="$1" 'BEGIN { printf "%.0f", ns / 1e6 }'; }
spread() { printf "%s\n" "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "min %s median %s max %s", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
# START COMMAND...: the ms until its window is shown; then it is ended.
start_of() {
    local title=$1 start
    shift
    start=$(now_ns)
    "$@" >/dev/null 2>"$work/err" &
    pid=$!
    local ns
    ns=$(shown_after "$title" "$start")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
    ms "$ns"
}

echo "start-up of the row workbench beside a bare Qt window of its size and the demo window" \
    "(load $(cut -d' ' -f1-3 /proc/loadavg))"
bare_ms=() bench_ms=() demo_ms=() ratios=() demo_ratios=()
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
for round in $(seq "$rounds"); do
    b=$(start_of "Bare Qt window" "$bare" 1216 684)
    w=$(start_of "Row workbench" "$workbench")
    d=$(start_of "Range Serialism Demo" "$demo")
    bare_ms+=("$b") bench_ms+=("$w") demo_ms+=("$d") ratios+=("$(ratio "$w" "$b")") demo_ratios+=("$(ratio "$d" "$b")")
    echo "  round $round: bare $b ms, workbench $w ms (${ratios[-1]}), demo $d ms (${demo_ratios[-1]})" \
        "(load $(cut -d' ' -f1 /proc/loadavg))"
done
echo "bare Qt window: $(spread "${bare_ms[@]}") ms"
echo "workbench: $(spread "${bench_ms[@]}") ms; to the bare window: $(spread "${ratios[@]}")"
echo "demo window: $(spread "${demo_ms[@]}") ms; to the bare window: $(spread "${demo_ratios[@]}")"
echo "load $(cut -d' ' -f1-3 /proc/loadavg)"
"$figures" "$rounds"
