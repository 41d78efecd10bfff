#!/usr/bin/env bash
# The window program's command line: --help and --version answer without a
# display, and a command line it cannot take is refused with status 2 before
# any window opens (the last line of stderr: Qt may warn before it).
# Usage: window_command_line.sh PATH/TO/Project1 VERSION
set -uo pipefail
program=$1 version=$2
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
[[ $(head -n1 "$work/out") == "Usage: range-serialism-demo [OPTION]... [FILE]" ]] || fail "$(head -n1 "$work/out")"
grep -q -- "--version" "$work/out" || fail "no --version in the help"
[[ ! -s "$work/err" ]] || fail "stderr: $(cat "$work/err")"

run "--version without a display" 0 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --version
[[ $(cat "$work/out") == "range-serialism-demo $version" ]] || fail "$(cat "$work/out")"

run "-h after a file" 0 env -u DISPLAY "$program" row.tnd -h
grep -q "^Usage:" "$work/out" || fail "no help"

run "an unknown option" 2 env QT_QPA_PLATFORM=offscreen "$program" --frobnicate
[[ $(tail -n1 "$work/err") == "range-serialism-demo: unknown option --frobnicate (--help lists them)" ]] \
    || fail "stderr: $(cat "$work/err")"

run "two files" 2 env QT_QPA_PLATFORM=offscreen "$program" a.tnd b.mid
[[ $(tail -n1 "$work/err") == "range-serialism-demo: one file at a time, not 2 (--help says more)" ]] \
    || fail "stderr: $(cat "$work/err")"

# After "--" a name that starts with "-" is a file; Qt's own options are Qt's.
run "-- then two names" 2 env QT_QPA_PLATFORM=minimal "$program" -platform offscreen -- --help -x
grep -q "not 2" "$work/err" || fail "stderr: $(cat "$work/err")"

[[ $failures -eq 0 ]] && echo "window command line: all cases passed"
exit $((failures > 0))
