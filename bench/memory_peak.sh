#!/usr/bin/env bash
# Peak memory (maximum resident set, from /usr/bin/time -v) of the MIDI file
# loader and of `rsd show`, against the file's size, for phrases of 10^6 and
# 10^7 notes. The loader is measured through `rsd transform FILE.mid -o
# FILE.tnd` (the load, then a save that streams through a 1 MiB buffer);
# `rsd show` prints every note to /dev/null and works out the playback's
# length. Rounds run the sizes and the two commands interleaved.
#
# Usage: bench/memory_peak.sh [PATH/TO/rsd] [ROUNDS]   (default build/release/cli/rsd, 3)
# Needs about 1.5 GB of free space in $TMPDIR for the 10^7-note files.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rsd=$(realpath "${1:-$root/build/release/cli/rsd}")
rounds=${2:-3}
((rounds >= 3)) || { echo "at least 3 rounds" >&2; exit 2; }
[[ -x $rsd ]] || { echo "no program at $rsd" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "no /usr/bin/time: apt-get install time" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sizes=(1000000 10000000)
# A dump of n notes (pitches 40-89, durations 100-299 ms, velocities
# 60-119), then the same phrase as a Standard MIDI File.
for n in "${sizes[@]}"; do
    python3 - "$work/$n.tnd" "$n" <<'PY'
import struct, sys
path, n = sys.argv[1], int(sys.argv[2])
with open(path, "wb") as out:
    for first, span in ((40, 50), (100, 200), (60, 60)):
        out.write(struct.pack("<i", n))
        out.write(struct.pack(f"<{n}i", *((first + i * 7 % span) for i in range(n))))
PY
    "$rsd" transform "$work/$n.tnd" -o "$work/$n.mid"
done

# "KB WALL-SECONDS CPU-SECONDS" of one run; on a busy machine the CPU time
# (user and system) says more than the wall clock.
peak() {
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null
    awk -F': ' '/Maximum resident set size/ { kb = $2 }
                /User time|System time/ { cpu += $2 }
                /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i] }
                END { print kb, s, cpu }' "$work/time.txt"
}

declare -A load_kb show_kb show_s show_cpu
for ((round = 1; round <= rounds; ++round)); do
    for n in "${sizes[@]}"; do
        read -r kb _ < <(peak "$rsd" transform "$work/$n.mid" -o "$work/out.tnd")
        load_kb[$n]+="$kb "
        read -r kb s cpu < <(peak "$rsd" show "$work/$n.mid")
        show_kb[$n]+="$kb "
        show_s[$n]+="$s "
        show_cpu[$n]+="$cpu "
    done
done

# min/median/max of a list of numbers.
stats() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { printf "%s/%s/%s", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
ratio() { # list of KB, bytes -> list of ratios
    local out= kb
    for kb in $1; do out+=$(awk -v kb="$kb" -v b="$2" 'BEGIN { printf "%.2f ", kb * 1024 / b }'); done
    echo "$out"
}
echo "rsd peak memory against the .mid file's size, $rounds rounds (min/median/max); load: $(uptime | sed 's/.*load average: //')"
printf "%-9s %-8s %-16s %-16s %-16s %-16s %-16s %-18s %s\n" notes "file MB" "load peak MB" "load/file" \
    "show peak MB" "show/file" "show/load" "show wall s" "show cpu s"
for n in "${sizes[@]}"; do
    bytes=$(stat -c %s "$work/$n.mid")
    mb() { local out= kb; for kb in $1; do out+="$((kb / 1024)) "; done; echo "$out"; }
    show_over_load=
    read -ra l <<<"${load_kb[$n]}"
    read -ra s <<<"${show_kb[$n]}"
    for i in "${!l[@]}"; do show_over_load+=$(awk -v a="${s[$i]}" -v b="${l[$i]}" 'BEGIN { printf "%.2f ", a / b }'); done
    printf "%-9s %-8s %-16s %-16s %-16s %-16s %-16s %-18s %s\n" "$n" "$((bytes / 1000000))" "$(stats "$(mb "${load_kb[$n]}")")" \
        "$(stats "$(ratio "${load_kb[$n]}" "$bytes")")" "$(stats "$(mb "${show_kb[$n]}")")" \
        "$(stats "$(ratio "${show_kb[$n]}" "$bytes")")" "$(stats "$show_over_load")" "$(stats "${show_s[$n]}")" \
        "$(stats "${show_cpu[$n]}")"
done
