#!/usr/bin/env bash
# The window program's command line: --help and --version answer without a
# display, and a command line it cannot take is refused with status 2 before
# any window opens (the last line of stderr: Qt may warn before it).
# Usage: window_command_line.sh PATH/TO/PROGRAM VERSION [NAME]
# NAME is the name it is installed under: range-serialism-demo (the
# default), or range-serialism-workbench, whose own options are tried too.
set -uo pipefail
program=$1 version=$2 name=${3:-range-serialism-demo}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $case_name: $*" >&2; failures=$((failures + 1)); }

# CASE EXPECTED-STATUS ARGS... ; stdout in $work/out, stderr in $work/err
run() {
    case_name=$1 expected=$2
    shift 2
    timeout 20 "$@" >"$work/out" 2>"$work/err"
    status=$?
    [[ $status -eq $expected ]] || fail "exit $status, stderr: $(cat "$work/err")"
}

run "--help without a display" 0 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help
[[ $(head -n1 "$work/out") == "Usage: $name [OPTION]... [FILE]" ]] || fail "$(head -n1 "$work/out")"
grep -q -- "--version" "$work/out" || fail "no --version in the help"
[[ ! -s "$work/err" ]] || fail "stderr: $(cat "$work/err")"

run "--version without a display" 0 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version
[[ $(cat "$work/out") == "$name $version" ]] || fail "$(cat "$work/out")"

run "-h after a file" 0 env -u DISPLAY "$program" row.tnd -h
grep -q "^Usage:" "$work/out" || fail "no help"

run "an unknown option" 2 env QT_QPA_PLATFORM=offscreen "$program" --frobnicate
[[ $(tail -n1 "$work/err") == "$name: unknown option --frobnicate (--help lists them)" ]] \
    || fail "stderr: $(cat "$work/err")"

run "two files" 2 env QT_QPA_PLATFORM=offscreen "$program" a.tnd b.mid
[[ $(tail -n1 "$work/err") == "$name: one file at a time, not 2 (--help says more)" ]] \
    || fail "stderr: $(cat "$work/err")"

# After "--" a name that starts with "-" is a file; Qt's own options are Qt's.
run "-- then two names" 2 env QT_QPA_PLATFORM=minimal "$program" -platform offscreen -- --help -x
grep -q "not 2" "$work/err" || fail "stderr: $(cat "$work/err")"

if [[ $name == range-serialism-workbench ]]; then
    run "--row that is no row" 2 env QT_QPA_PLATFORM=offscreen "$program" --row "0 1 2"
    [[ $(tail -n1 "$work/err") == "$name: --row is not a row: 3 pitch classes, not 12; 3, 4, 5, 6, 7, 8, 9, 10 and 11 missing (--help says more)" ]] \
        || fail "stderr: $(cat "$work/err")"
    for value in -1 x 99999999999 ""; do
        run "--output $value" 2 env QT_QPA_PLATFORM=offscreen "$program" --output "$value"
        [[ $(tail -n1 "$work/err") == "$name: --output must be a number 0 or above, not \"$value\" (--help says more)" ]] \
            || fail "stderr: $(cat "$work/err")"
    done
    run "--row without its value" 2 env QT_QPA_PLATFORM=offscreen "$program" --row
    [[ $(tail -n1 "$work/err") == "$name: --row needs a value (--help says more)" ]] || fail "stderr: $(cat "$work/err")"
fi

[[ $failures -eq 0 ]] && echo "window command line: all cases passed"
exit $((failures > 0))
