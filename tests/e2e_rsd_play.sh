#!/usr/bin/env bash
# `rsd play` as a user runs it, on the MIDI port of this test's own
# jack_midi_dump in a JACK server of its own (dummy backend), stopped by
# SIGINT (Ctrl-C) in the middle of the phrase: every note-on has its note-off,
# the sounding note's comes at once rather than at the note's end, nothing
# follows, and the program ends by the signal. SIGHUP (the terminal closed)
# and SIGQUIT (Ctrl-\) end it the same way. "repeat" plays the phrase
# quickly with the largest --repeat, and stops it in its second pass.
# Usage: e2e_rsd_play.sh PATH/TO/rsd [INT|HUP|QUIT|TERM] [once|repeat]
set -euo pipefail
rsd=$(realpath "$1")
signal=${2:-INT}
shape=${3:-once}
expected_status=$((128 + $(kill -l "$signal")))
work=$(mktemp -d)
source "$(dirname "$0")/lib/e2e.sh"
jackd_pid= dump_pid= rsd_pid=
cleanup() {
    set +e
    stop_gently $rsd_pid $dump_pid $jackd_pid
    rm -rf "$work"
}
trap cleanup EXIT

need_jack_ports

# 48 kHz, so that the dump's frames count time.
rate=48000
start_test_jackd "$work" -r "$rate"
# -a: each message with its frame, counted from the dump's start.
jack_midi_dump -a rsd-e2e-play-dump >"$work/dump.txt" 2>&1 &
dump_pid=$!
wait_until 100 bash -c 'jack_lsp | grep -qx "rsd-e2e-play-dump:input"' || fail "jack_midi_dump has no port"

# The MIDI output that rsd numbers for the dump's port.
device=$("$rsd" devices | awk '$2 == "rsd-e2e-play-dump:input" { print $1 }')
[[ -n $device ]] || fail "rsd devices does not list the dump's port: $("$rsd" devices)"

# The demo phrase (pitches 40 to 90, durations 150 to 650 ms, velocities 75
# to 125) at a fifth of its tempo: notes of 750 ms and more. Repeated, at
# five times its tempo (notes of 30 to 130 ms, a pass of 4 s), it is stopped
# at the third note of its second pass.
cp "$(dirname "$0")/../examples/demo.tnd" "$work/demo.tnd"
case $shape in
once) tempo=20 repeat=0 notes_before=3 progress="note 3 of 51" ;;
repeat) tempo=500 repeat=2147483647 notes_before=54 progress="pass 2 of 2147483648  note 3 of 51" ;;
*) fail "no such shape: $shape" ;;
esac

(cd "$work" && exec "$rsd" play demo.tnd --device "$device" --tempo "$tempo" --repeat "$repeat") \
    >"$work/play.txt" 2>"$work/play.err" &
rsd_pid=$!
# Messages as "frame bytes...": "  32768: 90 27 4b note on ..." gives "32768 90 27 4b".
messages() { sed -n 's/^ *\([0-9]*\): *\(\([0-9a-f][0-9a-f] \?\)\{1,3\}\).*/\1 \2/p' "$work/dump.txt" | sed 's/ *$//'; }
# The note-on reaches the port ahead of the tick that reports it when the
# event loop is late, so both are waited for.
third_note_on() { [[ $(messages | awk '$2 == "90"' | wc -l) -ge $notes_before ]] && grep -q "$progress" "$work/play.txt"; }
# Mid-phrase: once the third note has begun.
wait_until 300 third_note_on || fail "the playback did not reach its third note: $(cat "$work/play.err")"
kill -"$signal" "$rsd_pid"
status=0
wait "$rsd_pid" || status=$?
rsd_pid=
wait_until_still "$work/dump.txt"
kill -INT "$dump_pid"
wait "$dump_pid" 2>/dev/null || true
dump_pid=

[[ $status -eq $expected_status ]] ||
    fail "rsd ended with status $status, not by SIG$signal ($expected_status): $(cat "$work/play.err")"
grep -q "$progress" "$work/play.txt" || fail "no progress line \"$progress\": $(cat "$work/play.txt")"
messages >"$work/messages.txt"
# Each note-on followed by the note-off of its note, and nothing after the
# last note-off; the interrupted note ended before its time (played once).
python3 - "$work/messages.txt" "$rate" "$tempo" "$repeat" <<'EOF'
import sys
lines = [l.split() for l in open(sys.argv[1]) if l.strip()]
rate, tempo, repeat = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def fail(why):
    print("FAIL:", why, "\n" + "\n".join(" ".join(l) for l in lines), file=sys.stderr)
    sys.exit(1)
if len(lines) % 2 or len(lines) < 6 or (repeat == 0 and len(lines) >= 102):
    fail(f"{len(lines)} messages: not whole pairs of a phrase stopped in its middle")
for k in range(0, len(lines), 2):
    on, off = lines[k], lines[k + 1]
    note = 39 + k // 2 % 51
    if on[1:] != ["90", f"{note:02x}", f"{note + 36:02x}"] or off[1:] != ["80", f"{note:02x}", "7f"]:
        fail(f"note {k // 2}: {on} then {off}, not its note-on and then its note-off")
last_on, last_off = int(lines[-2][0]), int(lines[-1][0])
played = (150 + 10 * ((len(lines) // 2 - 1) % 51)) * 100 // tempo  # ms
held = (last_off - last_on) * 1000 // rate
# Notes of 30 ms and more are too short to tell at once from a signal that
# came at the note's end on a busy machine: repeated, pairs alone are checked.
if repeat == 0 and held >= played:
    fail(f"the last note sounded its whole {played} ms ({held} ms): Ctrl-C did not stop it at once")
print(f"{len(lines) // 2} notes, each turned off; the last after {held} of its {played} ms")
EOF
echo "1 passed, 0 failed"
