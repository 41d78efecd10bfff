#!/usr/bin/env bash
# `rsd render` stopped by SIGINT (Ctrl-C) or SIGTERM while it writes its WAV
# file: the program ends by the signal, the old file is as it was, and
# nothing else is left in its folder, no temporary file either.
# Usage: e2e_interrupted_render.sh PATH/TO/rsd
set -euo pipefail
rsd=$(realpath "$1")
work=$(mktemp -d)
source "$(dirname "$0")/lib/e2e.sh"
rsd_pid=
cleanup() {
    set +e
    stop_gently $rsd_pid
    rm -rf "$work"
}
trap cleanup EXIT

[[ -r /usr/share/sounds/sf2/default-GM.sf2 ]] || fail "no soundfont: run scripts/install-deps test"
mkdir "$work/out"
cp "$(dirname "$0")/../examples/demo.tnd" "$work/demo.tnd"
echo "the old sound" >"$work/out/demo.wav"

# Whether rsd holds a file of out/ open for writing (fdinfo's flags: octal,
# the access mode in the lowest two bits).
writing() {
    local fd
    for fd in /proc/"$rsd_pid"/fd/*; do
        [[ $(readlink "$fd" 2>/dev/null) == "$work/out/"* ]] || continue
        local flags
        flags=$(awk '/^flags:/ { print $2 }' /proc/"$rsd_pid"/fdinfo/"${fd##*/}" 2>/dev/null) || continue
        [[ -n $flags ]] && (((8#$flags & 3) != 0)) && return 0
    done
    return 1
}

for signal in INT TERM; do
    # 200 s of sound: seconds of rendering, long after the file is opened.
    # A shell starts a background job with SIGINT ignored; Ctrl-C reaches a
    # program started in a terminal with its default action.
    env --default-signal=INT,TERM "$rsd" render "$work/demo.tnd" -o "$work/out/demo.wav" --tempo 20 --repeat 1 2>"$work/render.err" &
    rsd_pid=$!
    wait_until 600 writing || fail "rsd never wrote into its folder: $(cat "$work/render.err")"
    kill -"$signal" "$rsd_pid"
    status=0
    wait "$rsd_pid" || status=$?
    rsd_pid=
    expected=$((128 + $(kill -l "$signal")))
    [[ $status -eq $expected ]] || fail "SIG$signal: status $status, not $expected: $(cat "$work/render.err")"
    [[ $(cat "$work/out/demo.wav") == "the old sound" ]] || fail "SIG$signal: the old file was replaced"
    left=$(ls -A "$work/out")
    [[ $left == demo.wav ]] || fail "SIG$signal: left behind: $left"
done
echo "1 passed, 0 failed"
