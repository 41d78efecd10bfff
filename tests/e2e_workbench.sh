#!/usr/bin/env bash
# End to end, as a teacher would: the row workbench in a real X server
# (Xvfb) of a projector's 1280x720, driven by the keyboard through xdotool.
#  1. Opened from the demo window with Ctrl+R, its context menu's entry,
#     after the menu chose output 1, a JACK dump's port on a server of this
#     test's own: a pair of forms played there reaches the dump on two
#     channels, each pair of notes at one moment.
#  2. As its own program, on output 0, the built-in synthesizer: a pair
#     played with the score's tab in front, its cells seen highlighted in a
#     screenshot in both voices' colours, and none once Esc has stopped it;
#     a fact of the analysis pointed at, and its marks seen.
# Usage: e2e_workbench.sh PATH/TO/Project1 PATH/TO/range-serialism-workbench [SCREENSHOT-FOLDER]
# With a folder, it saves workbench-pair.png and workbench-analysis.png there.
set -euo pipefail
demo=$(realpath "$1")
workbench=$(realpath "$2")
shots=${3:+$(realpath "$3")}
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

for tool in jackd jack_midi_dump jack_lsp xdotool Xvfb xwdtopnm pamcut ppmhist; do
    command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps test"
done
if [[ -e /dev/snd/seq ]]; then
    # The program then lists the ALSA sequencer's ports, not JACK's.
    echo "skipped: this machine has an ALSA sequencer"
    exit 77
fi

start_test_jackd "$work"
jack_midi_dump -a rsd-e2e-dump >"$work/dump.txt" 2>&1 &
dump_pid=$!
wait_until 100 bash -c 'jack_lsp | grep -qx "rsd-e2e-dump:input"' || fail "jack_midi_dump has no port"
XVFB_SCREEN=1280x720 start_xvfb "$work" -fbdir "$work" || fail "no display"

# The visible windows of the program whose title is this.
window_of() { timeout 20 xdotool search --sync --onlyvisible --pid "$app_pid" --name "$1" | head -n1; }
# The keyboard's focus on a window, once Qt has made it the active one.
focus() {
    xdotool windowfocus --sync "$1"
    sleep 0.5
}

# The screen region of a window, as a PNG (saved as $2 too, in the folder).
shoot() {
    local X Y WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$1")"
    xwdtopnm "$work/Xvfb_screen0" 2>/dev/null | pamcut -left "$X" -top "$Y" -width "$WIDTH" -height "$HEIGHT" \
        >"$work/shot.ppm"
    if [[ -n $shots && -n ${2:-} ]]; then pnmtopng <"$work/shot.ppm" >"$shots/$2"; fi
}
# Pixels of this colour (six hex digits) in the last shot; ppmhist gives
# red, green, blue, luminance and count.
pixels() {
    local r=$((16#${1:0:2})) g=$((16#${1:2:2})) b=$((16#${1:4:2}))
    ppmhist -noheader "$work/shot.ppm" | awk -v r=$r -v g=$g -v b=$b '$1 == r && $2 == g && $3 == b { n += $5 }
        END { print n + 0 }'
}
first_voice=1f5fd1 second_voice=c93c0a mark=ffee99 strong_mark=ffc94d

# ---- 1. From the demo window, on output 1.
(cd "$work" && exec "$demo") >"$work/demo.log" 2>&1 &
app_pid=$!
window=$(window_of '^Range Serialism Demo$') || fail "the demo window did not appear: $(cat "$work/demo.log")"
focus "$window"
xdotool key Menu
wait_until 50 bash -c "[[ -n \"\$(xdotool search --onlyvisible --pid $app_pid | grep -vx $window)\" ]]" \
    || fail "the menu key opened no menu"
xdotool key 1
wait_until 50 bash -c "[[ -z \"\$(xdotool search --onlyvisible --pid $app_pid | grep -vx $window)\" ]]" \
    || fail "choosing output 1 did not close the menu"
xdotool key ctrl+r
bench=$(window_of '^Row workbench$') || fail "Ctrl+R opened no workbench: $(cat "$work/demo.log")"
eval "$(xdotool getwindowgeometry --shell "$bench")"
((WIDTH <= 1280 && HEIGHT <= 720)) || fail "the workbench is ${WIDTH}x$HEIGHT, more than the screen's 1280x720"
focus "$bench"
# The demo phrase's row: the twelve classes from D# up. Its P0 (from D#4)
# alone, then with R0 (from D3 down) from one start: Alt+M goes to P0's
# label, Space plays it, Right goes to R0's, Ctrl+Space adds it.
xdotool key alt+m space
sleep 0.3
xdotool key Right ctrl+space
# "  110182: 91 32 60 note on  (channel  1): pitch  50, velocity  96": frame, status, key.
ons() { sed -n 's/^ *\([0-9]*\): *\(9[01]\) \([0-9a-f][0-9a-f]\) [0-9a-f][0-9a-f] .*/\1 \2 \3/p' "$work/dump.txt"; }
wait_until 300 bash -c "[[ \$(grep -c 'note on' $work/dump.txt) -ge 25 ]]" || true
sleep 1
# The last 24 note-ons are the pair's: P0 on channel 1, R0 on channel 2, each
# of R0's at the frame of P0's note beside it.
pair=$(ons | tail -n 24)
p0=$(awk '$2 == "90" { print $3 }' <<<"$pair" | tr '\n' ' ')
r0=$(awk '$2 == "91" { print $3 }' <<<"$pair" | tr '\n' ' ')
[[ $p0 == "3f 40 41 42 43 44 45 46 47 3c 3d 3e " ]] || fail "P0 on channel 1 was $p0; the dump printed: $(head -n 8 "$work/dump.txt")"
[[ $r0 == "32 31 30 3b 3a 39 38 37 36 35 34 33 " ]] || fail "R0 on channel 2 was $r0"
frames=$(awk '{ print $1 }' <<<"$pair" | uniq -c | awk '{ print $1 }' | sort -u | tr '\n' ' ')
[[ $frames == "2 " ]] || fail "the pair's notes are not at one moment two by two: $(awk '{ print $1 }' <<<"$pair" | tr '\n' ' ')"
echo "from the context menu: P0 and R0 reached output 1 on channels 1 and 2, note by note at one frame"
stop_gently "$app_pid" || true # its status is SIGINT's
app_pid=

# ---- 2. As its own program, on output 0.
(cd "$work" && exec "$workbench" --row "Bb F C B A F# C# D# G Ab D E") >"$work/workbench.log" 2>&1 &
app_pid=$!
bench=$(window_of '^Row workbench$') || fail "the workbench did not appear: $(cat "$work/workbench.log")"
focus "$bench"
# Schoenberg's op. 33a, P0 and I5, combinatorial, typed as labels, with the
# score's tab in front (Alt+O), where they are engraved as they sound.
xdotool key alt+o alt+m space
sleep 0.2
xdotool type i5
xdotool key ctrl+space
sleep 3.5 # of the pair's 6 s: time for LilyPond too, where it is quick
# Looked at again for a moment where the window is slow to draw; each look
# is the picture kept.
both_lit() {
    shoot "$bench" workbench-pair.png
    (($(pixels $first_voice) > 100 && $(pixels $second_voice) > 100))
}
wait_until 10 both_lit || fail "the cells of both voices (#$first_voice, #$second_voice) are not lit while the pair plays"
xdotool key Escape
# Well before the pair would end by itself.
none_lit() {
    shoot "$bench"
    (($(pixels $first_voice) == 0 && $(pixels $second_voice) == 0))
}
wait_until 10 none_lit || fail "cells of the voices' colours (#$first_voice, #$second_voice) after Esc"
echo "as its own program: the pair's cells seen in both voices' colours, and none after Esc"

# The analysis tab with the focus on its first fact (Alt+A), and on to the
# fourth, combinatoriality: its partner's column and the row's first half
# are marked.
xdotool key alt+a Tab Tab Tab
marked() {
    shoot "$bench" workbench-analysis.png
    (($(pixels $mark) > 100 && $(pixels $strong_mark) > 100))
}
wait_until 30 marked || fail "the fact in focus marked nothing in the matrix"
echo "a fact in focus marks the matrix"
echo "1 passed, 0 failed"
