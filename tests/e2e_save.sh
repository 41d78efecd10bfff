#!/usr/bin/env bash
# End to end, as a user would: the built program in a real X server (Xvfb),
# driven from outside with xdotool. Click "Reverse", then "Button8", type a
# file name into the save dialog, confirm, and check the file holds the
# reversed phrase: the demo phrase, then a phrase file named on the command
# line.
# Usage: e2e_save.sh PATH/TO/Project1
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
xvfb_pid= app_pid=
cleanup() {
    set +e
    for pid in $app_pid $xvfb_pid; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Xvfb picks a free display and tells us its number.
source "$(dirname "$0")/../scripts/lib/xvfb.sh"
start_xvfb "$work" || fail "no display"

# Starts the program with ARGS, reverses and saves; the file must hold EXPECTED.
save_reversed() { # NAME EXPECTED ARGS...
    local name=$1 expected=$2
    shift 2
    mkdir "$work/$name"
    (cd "$work/$name" && exec "$program" "$@") >"$work/$name.log" 2>&1 &
    app_pid=$!

    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Range Serialism Demo$' | head -n1) \
        || fail "$name: the window did not appear: $(cat "$work/$name.log")"

    click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
    click 69 52   # "Reverse" (32,40 75x25)
    sleep 0.3
    click 69 260  # "Button8" (32,248 75x25)

    dialog=$(timeout 20 xdotool search --sync --onlyvisible --name '^Save As$' | head -n1) \
        || fail "$name: the save dialog did not appear"
    xdotool windowfocus --sync "$dialog"
    sleep 0.3
    xdotool type --delay 10 "$work/$name/reversed"
    xdotool key Return

    local target="$work/$name/reversed.tnd" # the dialog adds the default extension
    for _ in $(seq 100); do [[ -s "$target" ]] && break; sleep 0.1; done
    [[ -s "$target" ]] || fail "$name: no file was saved: $(ls -la "$work/$name")"

    local records
    records=$(od -An -v -t d4 "$target" | tr -s ' \n' ' ' | sed 's/^ //; s/ $//')
    [[ "$records" == "$expected" ]] || fail "$name: the file holds: $records"
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
}

save_reversed demo "51 $(seq -s ' ' 90 -1 40) 51 $(seq -s ' ' 150 10 650) 51 $(seq -s ' ' 75 125)"
# Three notes as 32-bit little-endian records; the extension in capitals.
perl -e 'print pack("l<*", 3, 61, 62, 63, 3, 100, 200, 300, 3, 90, 91, 92)' >"$work/Row.TND"
save_reversed argument "3 63 62 61 3 100 200 300 3 90 91 92" "$work/Row.TND"
echo "2 passed, 0 failed"
exit 0
