#!/usr/bin/env bash
# A dense `rsd play` on the port of this test's own jack_midi_dump while the
# JACK server (its own, dummy backend) stalls: the server is stopped
# (SIGSTOP) in the middle of the playback and goes on (SIGCONT) a while
# later. Whatever the stall, every note-on that reached the port has its
# note-off, and no note is lost without a word: either the whole playback
# arrives, or rsd ends with one line counting what its port lost. Nothing
# here depends on how fast the machine is: only pairs and counts are checked.
# Usage: e2e_jack_stall.sh PATH/TO/rsd
set -euo pipefail
rsd=$(realpath "$1")
work=$(mktemp -d)
source "$(dirname "$0")/lib/e2e.sh"
jackd_pid= dump_pid= rsd_pid=
cleanup() {
    set +e
    [[ -n $jackd_pid ]] && kill -CONT "$jackd_pid" 2>/dev/null
    stop_gently $rsd_pid $dump_pid $jackd_pid
    rm -rf "$work"
}
trap cleanup EXIT

need_jack_ports

# A row of twelve notes of 5 ms, the shortest that plays: 400 messages a
# second.
"$rsd" row --seed 5 -o "$work/row.tnd"
"$rsd" transform "$work/row.tnd" -o "$work/dense.tnd" --random-durations 5 5 1 --seed 5

# NAME STALL-SECONDS REPEATS: a stall that the queue rides out (its backlog
# then spread over the cycles after it), and one past what it holds (4096
# messages: 10 s of these notes), where notes are refused whole and counted.
cases=(
    "rides-out 3 150"
    "overflows 20 500"
)
for case in "${cases[@]}"; do
    read -r name stall repeats <<<"$case"
    echo "case $name: a stall of $stall s in a playback of $(((repeats + 1) * 12)) notes"
    # Periods of 64 frames: the backlog after the stall reaches the dump in
    # small steps, which its own queue (it prints every message) keeps up
    # with; in periods of 1024 it skips events, saying so.
    start_test_jackd "$work" -p 64
    jack_midi_dump rsd-e2e-stall-dump >"$work/dump.txt" 2>&1 &
    dump_pid=$!
    wait_until 100 bash -c 'jack_lsp | grep -qx "rsd-e2e-stall-dump:input"' || fail "$name: jack_midi_dump has no port"
    device=$("$rsd" devices | awk '$2 == "rsd-e2e-stall-dump:input" { print $1 }')
    [[ -n $device ]] || fail "$name: rsd devices does not list the dump's port: $("$rsd" devices)"

    "$rsd" play "$work/dense.tnd" --device "$device" --repeat "$repeats" >"$work/play.txt" 2>"$work/play.err" &
    rsd_pid=$!
    wait_until 300 bash -c "[[ \$(grep -c ': *9[0-9a-f] ' '$work/dump.txt') -ge 24 ]]" ||
        fail "$name: the playback did not begin: $(cat "$work/play.err")"
    kill -STOP "$jackd_pid"
    sleep "$stall"
    kill -CONT "$jackd_pid"
    status=0
    wait "$rsd_pid" || status=$?
    rsd_pid=
    wait_until_still "$work/dump.txt"
    stop_gently $dump_pid $jackd_pid || true # it runs as cleanup does, without -e
    dump_pid= jackd_pid=

    python3 - "$name" "$status" "$work/dump.txt" "$work/play.err" "$(((repeats + 1) * 12))" <<'PY'
import re, sys
name, status, dump, errors, played = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
said = open(errors).read()
def fail(why):
    print(f"FAIL: {name}: {why}\nrsd said: {said}", file=sys.stderr)
    sys.exit(1)
sounding, ons, offs = {}, 0, 0
for line in open(dump):
    m = re.match(r"\s*\d+:\s*([0-9a-f]{2}) ([0-9a-f]{2}) ([0-9a-f]{2})", line)
    if not m:
        continue
    kind, key = m.group(1)[0], (m.group(1)[1], m.group(2))
    if kind == "9" and m.group(3) != "00":
        ons += 1
        sounding[key] = sounding.get(key, 0) + 1
    elif kind in "89":
        offs += 1
        if sounding.get(key, 0) == 0:
            fail(f"a note-off of {key} with no note-on sounding")
        sounding[key] -= 1
hanging = {k: v for k, v in sounding.items() if v}
if hanging:
    fail(f"{sum(hanging.values())} notes left sounding: {hanging}")
if "skipping event" in open(dump).read():
    fail("the dump's own queue overflowed: what arrived is not known")
if "enough room" in said:
    fail("a period's buffer overflowed")
if status == 0:
    if ons != played:
        fail(f"rsd ended well, but {ons} of its {played} notes arrived")
elif status == 1:
    lost = re.fullmatch(r"rsd play: MIDI output \d+ lost (\d+) messages, whole notes, while it was not taking them\.?\n", said)
    if not lost:
        fail(f"rsd ended with 1, not for messages its port lost")
    # Notes are refused whole, each message counted.
    if ons + int(lost.group(1)) // 2 != played or int(lost.group(1)) % 2:
        fail(f"{ons} notes arrived and {lost.group(1)} messages were lost, of {played} notes")
else:
    fail(f"rsd ended with status {status}")
print(f"{name}: status {status}, {ons} of {played} notes arrived, each turned off")
PY
done
echo "1 passed, 0 failed"
