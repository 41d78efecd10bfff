#!/usr/bin/env bash
# own_shm.sh COMMAND [ARGUMENT...]: runs COMMAND with a /dev/shm of its own
# where one can be had (as root), else as it is.
#
# For the tests with a JACK server of their own. Beside its table of servers,
# libjack keeps a metadata database in /dev/shm (Berkeley DB, jack_db-UID)
# that every JACK client of the user joins, that the first one makes, and
# that each server deletes as it stops. Shared, a test's server deletes it
# under the clients of tests running beside it (which then fail to open it,
# or die of SIGBUS in libdb), and a program of another test that ends while
# making it leaves it half made: every JACK server and client after waits
# 18 s on it and goes without (a sanitized one then also reports libjack's
# leak of its handle). With its own, nothing of the other tests reaches the
# test's server and clients, nor what they leave.
set -euo pipefail
if [[ $(id -u) -eq 0 ]] && unshare --mount --propagation private true 2>/dev/null; then
    exec unshare --mount --propagation private bash -c \
        'mount -t tmpfs -o mode=1777 rsd-test /dev/shm || echo "own_shm.sh: this test shares /dev/shm" >&2
         exec "$@"' own_shm "$@"
fi
exec "$@"
