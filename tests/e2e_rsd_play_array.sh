#!/usr/bin/env bash
# `rsd play` of an array that rsd array wrote (op. 33a's row, P0 over I5, in
# quarters at 120), on the MIDI port of this test's own jack_midi_dump in a
# JACK server of its own (dummy backend): each voice's program on a channel
# of its own, then both forms note by note from one start, half a second
# apart; stopped by SIGINT in the middle, every note-on has its note-off,
# nothing follows, and the program ends by the signal. Once as a MIDI file,
# once as MusicXML.
# Usage: e2e_rsd_play_array.sh PATH/TO/rsd
set -euo pipefail
rsd=$(realpath "$1")
work=$(mktemp -d)
source "$(dirname "$0")/lib/e2e.sh"
jackd_pid= dump_pid= rsd_pid=
cleanup() {
    set +e
    stop_gently $rsd_pid $dump_pid $jackd_pid
    rm -rf "$work"
}
trap 'cleanup' EXIT

need_jack_ports

rate=48000
start_test_jackd "$work" -r "$rate"
row="Bb F C B A F# C# D# G Ab D E"
# One playback of FILE, checked; status 3 where only its onsets are off.
play_once() {
    local file=$1 status
    jack_midi_dump -a rsd-e2e-array-dump >"$work/dump.txt" 2>&1 &
    dump_pid=$!
    wait_until 100 bash -c 'jack_lsp | grep -qx "rsd-e2e-array-dump:input"' || fail "jack_midi_dump has no port"
    device=$("$rsd" devices | awk '$2 == "rsd-e2e-array-dump:input" { print $1 }')
    [[ -n $device ]] || fail "rsd devices does not list the dump's port: $("$rsd" devices)"

    (cd "$work" && exec "$rsd" play "$file" --device "$device") >"$work/play.txt" 2>"$work/play.err" &
    rsd_pid=$!
    messages() { sed -n 's/^ *\([0-9]*\): *\(\([0-9a-f][0-9a-f] \?\)\{1,3\}\).*/\1 \2/p' "$work/dump.txt" | sed 's/ *$//'; }
    # The third step's two notes, and the four before them, have reached
    # the port and been counted.
    third_step() { [[ $(messages | awk '$2 ~ /^9/' | wc -l) -ge 6 ]] && grep -q "note 6 of 24" "$work/play.txt"; }
    wait_until 300 third_step || fail "$file: the playback did not reach its third step: $(cat "$work/play.err")"
    kill -INT "$rsd_pid"
    status=0
    wait "$rsd_pid" || status=$?
    rsd_pid=
    wait_until_still "$work/dump.txt"
    kill -INT "$dump_pid"
    wait "$dump_pid" 2>/dev/null || true
    dump_pid=

    [[ $status -eq 130 ]] || fail "$file: rsd ended with status $status, not by SIGINT: $(cat "$work/play.err")"
    [[ ! -s $work/play.err ]] || fail "$file: rsd said: $(cat "$work/play.err")"
    messages >"$work/messages.txt"
    python3 - "$work/messages.txt" "$rate" "$file" <<'EOF'
import sys
lines = [l.split() for l in open(sys.argv[1]) if l.strip()]
rate, name = int(sys.argv[2]), sys.argv[3]
def fail(why):
    print(f"FAIL: {name}:", why, "\n" + "\n".join(" ".join(l) for l in lines), file=sys.stderr)
    sys.exit(1)
# P0 in octave 5 on the first channel, I5 in octave 4 on the second.
forms = {"0": [72 + c for c in (10, 5, 0, 11, 9, 6, 1, 3, 7, 8, 2, 4)],
         "1": [60 + c for c in (3, 8, 1, 2, 4, 7, 0, 10, 6, 5, 11, 9)]}
programs = sorted(l[1][1] for l in lines if l[1].startswith("c"))
if programs != ["0", "1"]:
    fail(f"program changes on channels {programs}, not one on each of the first two")
start = None
sounding = {}
ons = {"0": [], "1": []}
for l in lines:
    frame, status = int(l[0]), l[1]
    if status[0] == "9":
        key = (status[1], l[2])
        if key in sounding:
            fail(f"{key} struck again while it sounds")
        if status[1] not in ons:
            fail(f"a note on channel {int(status[1], 16) + 1}")
        sounding[key] = frame
        start = frame if start is None else start
        ons[status[1]].append((round((frame - start) * 1000 / rate), int(l[2], 16)))
    elif status[0] == "8":
        if (status[1], l[2]) not in sounding:
            fail(f"a note-off of {status[1]} {l[2]} that never sounded")
        del sounding[(status[1], l[2])]
if sounding:
    fail(f"left sounding: {sounding}")
count = min(len(ons["0"]), len(ons["1"]))
if count < 3 or len(ons["0"]) + len(ons["1"]) >= 24:
    fail(f"{len(ons['0'])} and {len(ons['1'])} notes: SIGINT did not stop it in the middle")
# The schedule's start, as the steps after the first place it: a program
# held up as it began sends its first notes late (never early), and keeps
# to the schedule from then on.
start = min(t - 500 * i for got in ons.values() for i, (t, _) in enumerate(got) if i > 0)
for channel, got in ons.items():
    expected = [(start + 500 * i, key) for i, key in enumerate(forms[channel][:len(got)])]
    if [k for _, k in got] != [k for _, k in expected]:
        fail(f"channel {channel}: keys {[k for _, k in got]}, not {[k for _, k in expected]}")
    if got[0][0] < expected[0][0] - 1 or any(abs(g[0] - e[0]) > 1 for g, e in zip(got[1:], expected[1:])):
        print(f"FAIL: {name}: channel {channel}: {got}, not {expected} to the millisecond", file=sys.stderr)
        sys.exit(3)
print(f"{name}: {len(ons['0'])} + {len(ons['1'])} notes of two forms from one start, each turned off")
EOF
}

for file in array.mid array.musicxml; do
    "$rsd" array "$row" "P0 ; I5" --durations 4 --bpm 120 -o "$work/$file" >/dev/null
    # A machine that held the program up for longer than its first step says
    # nothing of the schedule: such a run is played again. A schedule that is
    # wrong is wrong every time.
    for attempt in 1 2 3; do
        status=0
        play_once "$file" || status=$?
        ((status == 3 && attempt < 3)) || break
        echo "$file: the onsets were off; played again" >&2
    done
    ((status == 0)) || exit 1
done
echo "1 passed, 0 failed"
