#!/usr/bin/env bash
# What `rsd show --notation` costs at the most it hands to lilypond (1,000
# bars, 12,000 notes and rests), for the dearest kinds of bar, against an
# anchor of 100 bars of quarter notes: wall and CPU seconds and peak memory
# (the maximum resident set of rsd and of the lilypond it waits for, from
# /usr/bin/time -v), with the load average beside each round. Rounds run
# the phrases interleaved.
#
# Usage: bench/notation_cap.sh [PATH/TO/rsd] [ROUNDS] [FORMAT]   (default build/release/cli/rsd, 3, png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rsd=$(realpath "${1:-$root/build/release/cli/rsd}")
rounds=${2:-3}
format=${3:-png}
((rounds >= 3)) || { echo "at least 3 rounds" >&2; exit 2; }
[[ -x $rsd ]] || { echo "no program at $rsd" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "no /usr/bin/time: apt-get install time" >&2; exit 1; }
command -v lilypond >/dev/null || { echo "no lilypond: apt-get install lilypond" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Each phrase as a dump: NAME, then (pitch, duration, velocity) triples.
python3 - "$work" <<'PY'
import struct, sys
def dump(name, notes):
    with open(f"{sys.argv[1]}/{name}.tnd", "wb") as out:
        for k in range(3):
            out.write(struct.pack("<i", len(notes)))
            out.write(struct.pack(f"<{len(notes)}i", *(n[k] for n in notes)))
dump("anchor", [(61 + i % 12, 500, 80) for i in range(400)])          # 100 bars of quarters
dump("tied", [(61, 4096000, 80)])                                     # one note tied through every bar
dump("whole", [(49 + i * 7 % 24, 4000, 80) for i in range(1000)])     # a whole note a bar
dump("grand", [(30 if i % 2 else 90, 4000, 30 if i % 2 else 120) for i in range(1000)])  # two staves
dump("sixteenths", [(61 + i * 7 % 24, 125, 80) for i in range(12000)])  # the most notes, 16 a bar
bar = [125] * 8 + [250] * 4  # the most notes in the most bars
dump("mixed", [(61 + i * 7 % 24, bar[i % 12], 80) for i in range(12000)])
triplets = [500, 333, 333, 334, 500]  # quarters and triplets, on two staves, the dynamics at every note
dump("triplets", [(40 + i * 5 % 50, triplets[i % 5], 30 if i % 2 else 120) for i in range(3125)])
PY
kinds=(anchor tied whole grand triplets sixteenths mixed)
bars=() notes=()
# The bars of each score, from its LilyPond text (the bar lines of the first
# staff), and its notes and rests, a <note> of its MusicXML each.
for kind in "${kinds[@]}"; do
    "$rsd" export "$work/$kind.tnd" -o "$work/$kind.ly" 2>/dev/null
    bars+=($(awk '/\\new Staff/ { staves++ } staves == 1 && /\|$|\\bar "\|\."/ { n++ } END { print n }' \
        "$work/$kind.ly"))
    notes+=($("$rsd" export "$work/$kind.tnd" -o - --format musicxml 2>/dev/null | grep -o '<note[ >]' | wc -l))
done

# "KB WALL-SECONDS CPU-SECONDS" of one run.
peak() {
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null
    awk -F': ' '/Maximum resident set size/ { kb = $2 }
                /User time|System time/ { cpu += $2 }
                /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i] }
                END { print kb, s, cpu }' "$work/time.txt"
}

declare -A kb wall cpu
loads=""
for ((round = 1; round <= rounds; ++round)); do
    loads+="$(cut -d' ' -f1 /proc/loadavg) "
    for kind in "${kinds[@]}"; do
        read -r k s c < <(peak "$rsd" show "$work/$kind.tnd" --notation "$work/out.$format")
        kb[$kind]+="$k "
        wall[$kind]+="$s "
        cpu[$kind]+="$c "
    done
done
loads+="$(cut -d' ' -f1 /proc/loadavg)"

stats() { tr ' ' '\n' <<<"$1" | grep . | sort -g | awk '{ v[NR] = $1 } END { printf "%s/%s/%s", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
# Each run's figure over the anchor's of the same round.
ratios() {
    paste -d' ' <(tr ' ' '\n' <<<"$1" | grep .) <(tr ' ' '\n' <<<"$2" | grep .) \
        | awk '{ printf "%.1f ", $1 / $2 }'
}
echo "rsd show --notation FILE.$format, $rounds rounds; load average at each round's start and at the end: $loads"
printf '%-11s %5s %6s %22s %10s %22s %10s %24s %9s\n' kind bars notes "wall s min/med/max" "x anchor" "cpu s min/med/max" \
    "x anchor" "peak MB min/med/max" "x anchor"
for i in "${!kinds[@]}"; do
    kind=${kinds[$i]}
    mb=$(tr ' ' '\n' <<<"${kb[$kind]}" | grep . | awk '{ printf "%d ", $1 / 1000 }')
    printf '%-11s %5s %6s %22s %10s %22s %10s %24s %9s\n' "$kind" "${bars[$i]}" "${notes[$i]}" "$(stats "${wall[$kind]}")" \
        "$(stats "$(ratios "${wall[$kind]}" "${wall[anchor]}")")" "$(stats "${cpu[$kind]}")" \
        "$(stats "$(ratios "${cpu[$kind]}" "${cpu[anchor]}")")" "$(stats "$mb")" \
        "$(stats "$(ratios "${kb[$kind]}" "${kb[anchor]}")")"
done
