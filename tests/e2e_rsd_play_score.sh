#!/usr/bin/env bash
# `rsd play` of a score of two parts, on the MIDI port of this test's own
# jack_midi_dump in a JACK server of its own (dummy backend): each part's
# program on its channel first, then the notes of both parts (a chord's
# notes struck at one frame) from one start, each where the score puts it;
# stopped by SIGINT in the middle, every note-on has its note-off, nothing
# follows, and the program ends by the signal.
# Usage: e2e_rsd_play_score.sh PATH/TO/rsd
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
jack_midi_dump -a rsd-e2e-score-dump >"$work/dump.txt" 2>&1 &
dump_pid=$!
wait_until 100 bash -c 'jack_lsp | grep -qx "rsd-e2e-score-dump:input"' || fail "jack_midi_dump has no port"
device=$("$rsd" devices | awk '$2 == "rsd-e2e-score-dump:input" { print $1 }')
[[ -n $device ]] || fail "rsd devices does not list the dump's port: $("$rsd" devices)"

# At 60 a minute: a flute (program 74, channel 1) in quarters, over a piano
# (program 1, channel 2) in half-note chords, four bars.
notes() { # STEP OCTAVE DURATION TYPE COUNT [CHORD]
    local i
    for i in $(seq "$5"); do
        echo "<note>${6:+<chord/>}<pitch><step>$1</step><octave>$2</octave></pitch><duration>$3</duration><type>$4</type></note>"
    done
}
{
    echo '<?xml version="1.0" encoding="UTF-8"?><score-partwise version="4.0"><part-list>'
    echo '<score-part id="P1"><part-name>Flute</part-name><score-instrument id="P1-I1"><instrument-name>Flute</instrument-name></score-instrument><midi-instrument id="P1-I1"><midi-channel>1</midi-channel><midi-program>74</midi-program></midi-instrument></score-part>'
    echo '<score-part id="P2"><part-name>Piano</part-name><score-instrument id="P2-I1"><instrument-name>Piano</instrument-name></score-instrument><midi-instrument id="P2-I1"><midi-channel>2</midi-channel><midi-program>1</midi-program></midi-instrument></score-part>'
    echo '</part-list><part id="P1">'
    for bar in 1 2 3 4; do
        echo "<measure number=\"$bar\">"
        [[ $bar == 1 ]] && echo '<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes><sound tempo="60"/>'
        notes C 5 1 quarter 1; notes D 5 1 quarter 1; notes E 5 1 quarter 1; notes F 5 1 quarter 1
        echo '</measure>'
    done
    echo '</part><part id="P2">'
    for bar in 1 2 3 4; do
        echo "<measure number=\"$bar\">"
        [[ $bar == 1 ]] && echo '<attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>'
        notes C 3 2 half 1; notes G 3 2 half 1 chord; notes A 2 2 half 1; notes E 3 2 half 1 chord
        echo '</measure>'
    done
    echo '</part></score-partwise>'
} >"$work/duo.musicxml"

(cd "$work" && exec "$rsd" play duo.musicxml --device "$device") >"$work/play.txt" 2>"$work/play.err" &
rsd_pid=$!
messages() { sed -n 's/^ *\([0-9]*\): *\(\([0-9a-f][0-9a-f] \?\)\{1,3\}\).*/\1 \2/p' "$work/dump.txt" | sed 's/ *$//'; }
# In the third beat: its three note-ons, and the four before them, have
# reached the port and been counted.
third_beat() { [[ $(messages | awk '$2 ~ /^9/' | wc -l) -ge 7 ]] && grep -q "note 7 of 32" "$work/play.txt"; }
wait_until 300 third_beat || fail "the playback did not reach its third beat: $(cat "$work/play.err")"
kill -INT "$rsd_pid"
status=0
wait "$rsd_pid" || status=$?
rsd_pid=
wait_until_still "$work/dump.txt"
kill -INT "$dump_pid"
wait "$dump_pid" 2>/dev/null || true
dump_pid=

[[ $status -eq 130 ]] || fail "rsd ended with status $status, not by SIGINT: $(cat "$work/play.err")"
[[ ! -s $work/play.err ]] || fail "rsd said: $(cat "$work/play.err")"
messages >"$work/messages.txt"
python3 - "$work/messages.txt" "$rate" <<'EOF'
import sys
lines = [l.split() for l in open(sys.argv[1]) if l.strip()]
rate = int(sys.argv[2])
def fail(why):
    print("FAIL:", why, "\n" + "\n".join(" ".join(l) for l in lines), file=sys.stderr)
    sys.exit(1)
programs = [l[1:] for l in lines if l[1].startswith("c")]
if programs != [["c0", "49"], ["c1", "00"]]:
    fail(f"program changes {programs}, not 74 (0x49) on channel 1 and 1 (0x00) on channel 2")
start = None
sounding = {}
ons = []
for l in lines:
    frame, status = int(l[0]), l[1]
    if status[0] == "9":
        key = (status[1], l[2])
        if key in sounding:
            fail(f"{key} struck again while it sounds")
        sounding[key] = frame
        start = frame if start is None else start
        ons.append((round((frame - start) * 1000 / rate), status[1], l[2]))
    elif status[0] == "8":
        if (status[1], l[2]) not in sounding:
            fail(f"a note-off of {status[1]} {l[2]} that never sounded")
        del sounding[(status[1], l[2])]
if sounding:
    fail(f"left sounding: {sounding}")
# Each part's notes where the score puts them, from one start: the flute a
# second apart, the piano's chords at 0 and 2 s, each chord at one frame.
expected = [(0, "0", "48"), (0, "1", "30"), (0, "1", "37"), (1000, "0", "4a"), (2000, "0", "4c"), (2000, "1", "2d"),
            (2000, "1", "34")]
if len(ons) >= 32:
    fail("every note played: SIGINT did not stop it")
got = sorted(ons)[:len(expected)]
if [(c, k) for _, c, k in got] != [(c, k) for _, c, k in sorted(expected)] or \
        any(abs(g[0] - e[0]) > 1 for g, e in zip(got, sorted(expected))):
    fail(f"onsets {sorted(ons)}, not {sorted(expected)} to the millisecond")
print(f"{len(ons)} notes of two parts from one start, each turned off")
EOF
echo "1 passed, 0 failed"
