#!/usr/bin/env bash
# The demo program's start-up: time from launch to its window shown, and peak
# resident memory once the built-in synthesizer has loaded its soundfont.
#
# Runs the program in its own Xvfb. Where no sound server runs, a dummy-backend
# JACK server stands in as the audio output (no sound card needed), so that the
# synthesizer really starts and loads the soundfont; without any output it
# would give up before loading, and the memory figure would leave it out.
#
# Usage: bench/startup.sh [PATH/TO/Project1] [RUNS]     (default build/app/Project1, 5)
# Needs: xvfb, xdotool, jackd2, fluid-soundfont-gm. Build in Release for figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
program=$(realpath "${1:-$root/build/app/Project1}")
runs=${2:-5}
work=$(mktemp -d)
xvfb_pid= jackd_pid= app_pid=

stop() { # SIGINT lets jackd clean up after itself; the rest take it too
    local pid=$1
    [[ -n "$pid" ]] || return 0
    kill -INT "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
}
cleanup() {
    set +e
    stop "$app_pid"
    stop "$jackd_pid"
    stop "$xvfb_pid"
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
kb() { awk -v key="$1:" '$1 == key { print $2 }' "/proc/$2/status"; }
mb() { awk -v kb="$1" 'BEGIN { printf "%.1f", kb / 1024 }'; }

[[ -x "$program" ]] || fail "no program at $program"

source "$root/scripts/lib/xvfb.sh"
start_xvfb "$work" || fail "no display"

if [[ -z "${PULSE_SERVER:-}" && ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/pulse/native" ]]; then
    source "$root/scripts/lib/jack.sh"
    jack_turn rsd-bench
    jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy >"$work/jackd.log" 2>&1 {jack_turn_fd}>&- &
    jackd_pid=$!
    for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
    jack_lsp >/dev/null 2>&1 || fail "jackd did not start: $(cat "$work/jackd.log")"
    output="JACK (dummy backend)"
else
    output="the desktop's sound server"
fi

echo "program: $program"
echo "audio output: $output"
# JACK's shared memory (about 100 MB with jackd2) is mapped into every client
# and counts in VmHWM; it is the server's, so the last column leaves it out.
printf "%-4s %12s %11s %13s %15s  %s\n" run "window (ms)" "VmHWM (MB)" "shared (MB)" "VmHWM - shared" "synth"
window_ms=() hwm_kb=() own_kb=()
for run in $(seq "$runs"); do
    start=$(now_ms)
    "$program" >"$work/app.log" 2>&1 &
    app_pid=$!
    # xdotool's own --sync polls only every half second: too coarse here.
    until xdotool search --onlyvisible --name '^Range Serialism Demo$' >/dev/null 2>&1; do
        kill -0 "$app_pid" 2>/dev/null || fail "the program ended: $(cat "$work/app.log")"
        (($(now_ms) - start < 20000)) || fail "no window after 20 s"
        sleep 0.005
    done
    shown=$(($(now_ms) - start))

    # The soundfont loads after the window is up; its memory shows as VmHWM
    # growth. Wait until the peak has held still for a second.
    synth="no audio output"
    if [[ -n "$jackd_pid" ]]; then
        for _ in $(seq 100); do
            jack_lsp 2>/dev/null | grep -q '^Range Serialism Demo:left$' && { synth="on JACK"; break; }
            sleep 0.1
        done
    fi
    last=$(kb VmHWM "$app_pid") still=0
    for _ in $(seq 100); do
        sleep 0.1
        peak=$(kb VmHWM "$app_pid")
        if [[ "$peak" == "$last" ]]; then ((++still >= 10)) && break; else still=0 last=$peak; fi
    done
    shared=$(kb RssShmem "$app_pid")
    stop "$app_pid"
    app_pid=
    window_ms+=("$shown") hwm_kb+=("$last") own_kb+=("$((last - shared))")
    printf "%-4s %12d %11s %13s %15s  %s\n" "$run" "$shown" "$(mb "$last")" "$(mb "$shared")" \
        "$(mb $((last - shared)))" "$synth"
done

median() { printf "%s\n" "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
printf "median: window shown after %d ms; peak resident memory %s MB, %s MB without JACK's shared memory\n" \
    "$(median "${window_ms[@]}")" "$(mb "$(median "${hwm_kb[@]}")")" "$(mb "$(median "${own_kb[@]}")")"
