#!/usr/bin/env bash
# The turn at a JACK server name (scripts/lib/jack.sh, and tests/JackTurn.h
# for the C++ tests) when another user of the machine came first: a user
# this test makes holds a lock where every user could make one (the old
# place, or a folder of that kind in /dev/shm). Each case is taken by both,
# the scripts and the C++: the turn is taken in spite of them; a folder of
# the user's own that is open to others is refused, and named; and the two
# take turns with each other. All in a /dev/shm and a HOME of the test's
# own, so no other run is touched. Needs root (a user, a mount namespace),
# and is skipped elsewhere.
# Usage: jack_turn_test.sh PATH/TO/jack_turn_probe PATH/TO/scripts/lib/jack.sh
set -euo pipefail
probe=$1 jack_sh=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ -z ${RSD_TURN_TEST_USER:-} ]]; then
    if [[ $(id -u) -ne 0 ]] || ! unshare --mount --propagation private true 2>/dev/null; then
        echo "skipped: needs root, to make a user and a /dev/shm of its own"
        exit 77
    fi
    user=rsd-turn-$$
    useradd --system --no-create-home --shell /usr/sbin/nologin --user-group "$user" || fail "useradd $user"
    trap 'userdel "$user"' EXIT
    trap 'exit 143' TERM INT HUP
    status=0
    RSD_TURN_TEST_USER=$user unshare --mount --propagation private "$0" "$@" || status=$?
    exit "$status"
fi

user=$RSD_TURN_TEST_USER
uid=$(id -u)
work=$(mktemp -d)
chmod 755 "$work"
export HOME=$work/home
folder=$HOME/.cache/rsd-test
holder= mounted=
cleanup() {
    [[ -z $holder ]] || { kill -KILL "$holder" 2>/dev/null; wait "$holder" 2>/dev/null || true; }
    [[ -z $mounted ]] || umount /dev/shm
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
as_other() { setpriv --reuid="$user" --regid="$user" --clear-groups -- "$@"; }
# hold CMD...: starts a holder of a lock in the background, and waits until
# it says "held".
hold() {
    # Emptied here, not by the holder's own redirection: that runs in the
    # child, and a look before it would read the last holder's "held".
    : >"$work/holder"
    "$@" >>"$work/holder" 2>&1 &
    holder=$!
    for _ in $(seq 300); do
        grep -q held "$work/holder" && return 0
        kill -0 "$holder" 2>/dev/null || break
        sleep 0.1
    done
    fail "the holder did not take its lock: $(cat "$work/holder")"
}
# Each holder is one process, whose end ends its lock.
old_lock() { exec setpriv --reuid="$user" --regid="$user" --clear-groups -- \
    bash -c 'exec 9>>"$1" && flock 9 && echo held && exec sleep 300' _ "$1"; }
scripts_turn() { exec bash -c 'source "$1" && jack_turn rsd-test && echo held && exec sleep 300' _ "$jack_sh"; }

# The takers, each printing "held" or why not.
scripts() { bash -c 'source "$1" && jack_turn rsd-test "$2" && echo held' _ "$jack_sh" "$1" 2>&1 || true; }
cpp() { "$probe" rsd-test "$1" 2>&1 || true; }
# The C++ in a run with a /dev/shm of its own, as scripts/test gives each stage.
cpp_own_shm() {
    unshare --mount --propagation private bash -c 'mount -t tmpfs -o mode=1777 own /dev/shm && exec "$@"' _ \
        "$probe" rsd-test "$1" 2>&1 || true
}

refused="$folder, where the turns at JACK's servers are kept, is not this user's own folder closed to others"
waited="another run has held the JACK server name rsd-test for 2 s"
# NAME | what is there first | the takers | what each says
cases=(
    "another user holds the old-style lock|hold old_lock /dev/shm/rsd-test.jackd-lock.$uid|scripts cpp|held"
    "another user holds a lock in a folder of /dev/shm|as_other mkdir -m 700 /dev/shm/rsd-jack-turns.$uid|scripts cpp|held"
    "the user's own folder, open to others|mkdir -p -m 777 $folder|scripts cpp|$refused"
    "a script holds the turn: the C++ waits|hold scripts_turn|cpp|$waited"
    "the C++ holds the turn: a script waits|hold $probe rsd-test 0 300|scripts|$waited"
    "a script holds the turn, the C++ has a /dev/shm of its own: no wait|hold scripts_turn|cpp_own_shm|held"
)
failures=0
for entry in "${cases[@]}"; do
    IFS='|' read -r what first takers expected <<<"$entry"
    mount -t tmpfs -o mode=1777 rsd-turn-test /dev/shm && mounted=1
    rm -rf "$HOME" && mkdir -p "$HOME"
    eval "$first"
    for taker in $takers; do
        # 2 s: long enough for a turn that is free, and a wait that cannot
        # end otherwise ends there.
        said=$("$taker" 2)
        if [[ $said == "$expected" ]]; then
            echo "ok: $what ($taker)"
        else
            echo "FAIL: $what ($taker): said \"$said\", not \"$expected\"" >&2
            failures=$((failures + 1))
        fi
    done
    [[ -z $holder ]] || { kill -KILL "$holder"; wait "$holder" 2>/dev/null || true; holder=; }
    umount /dev/shm && mounted=
done
[[ $failures -eq 0 ]]
