# Sourced by scripts that start a JACK server of their own.
#
# JACK keeps one table of eight servers for the whole machine, in /dev/shm.
# A server that dies without unregistering (killed, crashed) keeps its row
# until a server of the same name starts again, and a full table refuses
# every new server, a user's own included. So ours have fixed names, never
# one per run or per tree, and two runs that want one take turns.
#
# jack_turn NAME [SECONDS]: waits until no other run of this user's holds
# NAME (600 s at most, then fails), holds it until this shell and its
# children have ended, and exports it as the default server. Holding it
# already is enough.
jack_turn() {
    local name=$1 wait=${2:-600}
    if [[ ${jack_turn_name:-} != "$name" ]]; then
        # The lock lives beside JACK's table, so its reach is the table's.
        exec {jack_turn_fd}>>"/dev/shm/$name.jackd-lock.$(id -u)" || return 1
        if ! flock -w "$wait" "$jack_turn_fd"; then
            echo "another run has held the JACK server name $name for $wait s" >&2
            return 1
        fi
        jack_turn_name=$name
    fi
    export JACK_DEFAULT_SERVER=$name JACK_NO_START_SERVER=1
}
