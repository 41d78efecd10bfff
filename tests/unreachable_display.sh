#!/usr/bin/env bash
# The program on a display that cannot be opened says so in one sentence and
# exits with 1 (Qt alone would abort); RSD_DEBUG=1 adds Qt's reasons.
# Usage: unreachable_display.sh PATH/TO/PROGRAM [TITLE]   (TITLE: Range Serialism Demo)
set -uo pipefail
program=$1 title=${2:-Range Serialism Demo}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

display=:4711
[[ ! -e /tmp/.X11-unix/X${display#:} ]] || { echo "a display $display exists here" >&2; exit 1; }
expected="$title could not open the display \"$display\" (RSD_DEBUG=1 shows why)."

for debug in "" 1; do
    env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY=$display RSD_DEBUG=$debug "$program" \
        >"$work/out" 2>"$work/err"
    status=$?
    [[ $status -eq 1 ]] || fail "RSD_DEBUG=$debug: exit $status, stderr: $(cat "$work/err")"
    [[ ! -s "$work/out" ]] || fail "RSD_DEBUG=$debug: printed on stdout: $(cat "$work/out")"
    if [[ -z $debug ]]; then
        [[ "$(cat "$work/err")" == "$expected" ]] || fail "stderr: $(cat "$work/err")"
    else
        # Debug lines of the synthesizer's start-up may come after it.
        grep -qxF "$expected" "$work/err" || fail "RSD_DEBUG=1: the sentence is missing: $(cat "$work/err")"
        grep -q "^rsd: .*$display" "$work/err" || fail "RSD_DEBUG=1 gives no reason: $(cat "$work/err")"
    fi
done

[[ $failures -eq 0 ]] && echo "unreachable display: all cases passed"
exit $((failures > 0))
