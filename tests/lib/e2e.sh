# Sourced by the end-to-end tests: waiting, failing, stopping processes
# gently, and a JACK server of the test's own.

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/jack.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }

wait_until() { # wait_until TENTHS-OF-A-SECOND COMMAND...
    local tries=$1; shift
    for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
    return 1
}

# need_jack_ports: the tools a test of rsd playing into a JACK dump runs,
# and a machine where rsd lists JACK's ports: with an ALSA sequencer it lists
# that one's, and the test is skipped.
need_jack_ports() {
    local tool
    for tool in jackd jack_midi_dump jack_lsp python3; do
        command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/install-deps test"
    done
    if [[ -e /dev/snd/seq ]]; then
        echo "skipped: this machine has an ALSA sequencer"
        exit 77
    fi
}

# wait_until_still FILE: until FILE stops growing (15 s at most). What a
# server still holds reaches the dump within a few cycles; a busy machine
# slows the dump's printing, not what it got.
wait_until_still() {
    local previous=-1 now
    for _ in $(seq 50); do
        now=$(wc -l <"$1")
        [[ $now -eq $previous ]] && return 0
        previous=$now
        sleep 0.3
    done
    return 0
}

# stop_gently PID...: SIGINT first, for up to 5 s each: jackd and
# jack_midi_dump close cleanly on it, and a server that is killed leaves
# files in /dev/shm.
stop_gently() {
    local pid
    for pid in "$@"; do
        kill -INT "$pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    return 0
}

# start_test_jackd WORKDIR [DUMMY-DRIVER-ARGUMENTS...]: starts the tests'
# JACK server (dummy backend), exports it as the default server and sets
# jackd_pid for the caller to stop. Exits 77 (skipped) where no server can
# run, or fails when the test command requires one (RSD_REQUIRE_JACK).
#
# Every test's server, the C++ tests' too, is named rsd-test and taken in
# turns (scripts/lib/jack.sh); the server itself does not hold the turn, so a
# server left running by a killed run holds up no other. Such a server
# answers to the name: it is waited for, never used. --sync: each cycle waits
# for every client; in the default asynchronous mode a client that runs late
# on a loaded machine loses that cycle's events. When other programs hold
# every row of JACK's table, wait a while.
start_test_jackd() {
    local work=$1
    shift
    jack_turn rsd-test || fail "no turn at the JACK server name rsd-test"
    jackd_pid=
    if ! wait_until 600 bash -c '! jack_lsp >/dev/null 2>&1'; then
        [[ -n ${RSD_REQUIRE_JACK:-} ]] && fail "a JACK server named rsd-test was left running"
        echo "skipped: a JACK server named rsd-test was left running"
        exit 77
    fi
    for _ in $(seq 15); do
        jackd --no-realtime --sync -n "$JACK_DEFAULT_SERVER" -d dummy "$@" >"$work/jackd.log" 2>&1 {jack_turn_fd}>&- &
        jackd_pid=$!
        wait_until 100 bash -c "jack_lsp >/dev/null 2>&1 || ! kill -0 $jackd_pid 2>/dev/null" || true
        kill -0 "$jackd_pid" 2>/dev/null && break
        wait "$jackd_pid" || true
        jackd_pid=
        grep -q "Too many servers\|already active" "$work/jackd.log" || break
        sleep 2
    done
    if [[ -z $jackd_pid ]] || ! jack_lsp >/dev/null 2>&1; then
        [[ -n ${RSD_REQUIRE_JACK:-} ]] && fail "no JACK server came up: $(cat "$work/jackd.log")"
        echo "skipped: no JACK server came up: $(cat "$work/jackd.log")"
        exit 77
    fi
}
