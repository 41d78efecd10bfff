#!/usr/bin/env bash
# End to end, as a user would: the built program in a real X server (Xvfb)
# with a JACK server of this test's own (dummy backend) and jack_midi_dump
# listening on it. The menu key opens the output menu; a right click outside
# the list opens it again, and its key "1" chooses output 1, the dump's port
# (the only MIDI input on this server); "Play" then plays the demo phrase,
# which the dump must receive byte for byte.
# Usage: e2e_output_menu.sh PATH/TO/Project1 [SCREENSHOT-FOLDER]
# With a folder, it also saves output-menu.png (the menu open) and
# playing.png (a note highlighted, a line's tooltip shown) there.
set -euo pipefail
program=$(realpath "$1")
shots=${2:+$(realpath "$2")}
work=$(mktemp -d)
source "$(dirname "$0")/lib/e2e.sh"
source "$(dirname "$0")/../scripts/lib/xvfb.sh"
xvfb_pid= jackd_pid= dump_pid= app_pid=
cleanup() {
    set +e
    stop_gently $app_pid $dump_pid $jackd_pid
    [[ -n $xvfb_pid ]] && { kill "$xvfb_pid"; wait "$xvfb_pid"; } 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

for tool in jackd jack_midi_dump jack_lsp xdotool Xvfb; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps test"
done
if [[ -e /dev/snd/seq ]]; then
    # The program then lists the ALSA sequencer's ports, not JACK's.
    echo "skipped: this machine has an ALSA sequencer"
    exit 77
fi

start_test_jackd "$work"
jack_midi_dump rsd-e2e-dump >"$work/dump.txt" 2>&1 &
dump_pid=$!
wait_until 100 bash -c 'jack_lsp | grep -qx "rsd-e2e-dump:input"' || fail "jack_midi_dump has no port"

start_xvfb "$work" -fbdir "$work" -wr || fail "no display" # -wr: a white root behind the menu

(cd "$work" && exec "$program") >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Range Serialism Demo$' | head -n1) \
    || fail "the window did not appear: $(cat "$work/app.log")"

# The program's visible windows other than the main one: its open menu.
popups() { xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$window" || true; }
menu_open() { [[ -n "$(popups)" ]]; }
menu_closed() { [[ -z "$(popups)" ]]; }

xdotool windowfocus --sync "$window"
xdotool key Menu
wait_until 50 menu_open || fail "the menu key opened no menu"
xdotool key Escape
wait_until 50 menu_closed || fail "the menu did not close"

# Saves the screen region that holds the window and whatever it has open.
shoot() {
    [[ -n $shots ]] || return 0
    local left=99999 top=99999 right=0 bottom=0 id X Y WIDTH HEIGHT
    for id in $window $(popups); do
        eval "$(xdotool getwindowgeometry --shell "$id")"
        ((X < left)) && left=$X; ((Y < top)) && top=$Y
        ((X + WIDTH > right)) && right=$((X + WIDTH)); ((Y + HEIGHT > bottom)) && bottom=$((Y + HEIGHT))
    done
    xwdtopnm "$work/Xvfb_screen0" 2>/dev/null |
        pamcut -left "$left" -top "$top" -width $((right - left)) -height $((bottom - top)) |
        pnmtopng >"$shots/$1"
}

xdotool mousemove --window "$window" 150 400 click 3 # outside the list, below the buttons
wait_until 50 menu_open || fail "a right click opened no menu"
sleep 0.3
shoot output-menu.png
xdotool key 1
wait_until 50 menu_closed || fail "choosing an output did not close the menu"

xdotool mousemove --window "$window" 69 188 click 1 # "Play" (32,176 75x25)
if [[ -n $shots ]]; then
    xdotool mousemove --window "$window" 12 105 # over a line of the list, for its tooltip
    sleep 1.5
    shoot playing.png
fi

# The demo phrase: pitches 40 to 90 (note numbers 39 to 89), velocities 75
# to 125, each note-on followed by its note-off; about 20 s in all.
expected=$(for n in $(seq 39 89); do printf '90 %02x %02x\n80 %02x 7f\n' "$n" $((n + 36)) "$n"; done)
messages() { sed -n 's/^[^:]*: *\(\([0-9a-f][0-9a-f] \?\)\{1,3\}\).*/\1/p' "$work/dump.txt" | sed 's/ *$//'; }
complete() { [[ $(messages | wc -l) -ge 102 ]]; }
wait_until 400 complete || true
kill -INT "$dump_pid"
wait "$dump_pid" 2>/dev/null || true
dump_pid=
if [[ "$(messages)" != "$expected" ]]; then
    echo "the dump printed:" >&2
    head -n 6 "$work/dump.txt" >&2
    fail "it received $(messages | wc -l) messages, not the phrase's 102: $(diff <(echo "$expected") <(messages) | head -n 8)"
fi
echo "1 passed, 0 failed"
