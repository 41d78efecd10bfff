#!/usr/bin/env bash
# rsd find as whole runs on a piece of NOTES notes in four voices (an array
# rsd array makes of op. 33a's row: 48 forms at random in each voice, in
# "3 1 2 2" sixteenths), each against an anchor run beside it in the same
# round (interleaved): `rsd transform S.mid -o out.tnd`, which reads the
# same MIDI file and writes one voice of it.
# - find on the MusicXML, each voice on its own, and --across parts;
# - find on the MIDI file, as text and as --json;
# - analyse of the piece (the row proposed).
# Each figure: seconds (wall), and the ratio to the anchor of its round;
# min/median/max over the rounds, with the load average before and after.
#
# Usage: bench/find_rsd.sh [PATH/TO/rsd] [ROUNDS] [NOTES]   (default build/release/cli/rsd, 5, 100000)
# Build in Release for figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rsd=$(realpath "${1:-$root/build/release/cli/rsd}")
rounds=${2:-5}
notes=${3:-100000}
((rounds >= 3)) || { echo "at least 3 rounds" >&2; exit 2; }
[[ -x $rsd ]] || { echo "no program at $rsd" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

row="Bb F C B A F# C# D# G Ab D E"
forms=$(python3 - "$notes" <<'PY'
import random, sys
r = random.Random(32)
per_voice = -(-int(sys.argv[1]) // 48)  # forms of twelve notes, four voices
print(" ; ".join(" ".join(r.choice("P I R RI".split()) + str(r.randrange(12)) for _ in range(per_voice))
                 for _ in range(4)))
PY
)
"$rsd" array "$row" "$forms" --durations "3 1 2 2" -o "$work/s.musicxml" >/dev/null
"$rsd" array "$row" "$forms" --durations "3 1 2 2" -o "$work/s.mid" >/dev/null

# Seconds of one run, wall clock; it must succeed.
seconds() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }'
}
stats() { # min/median/max of the numbers given
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.3f/%.3f/%.3f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

names=("find S.musicxml" "find S.musicxml --across parts" "find S.mid" "find S.mid --json" "analyse S.mid")
runs=("find|$row|$work/s.musicxml" "find|$row|$work/s.musicxml|--across|parts" "find|$row|$work/s.mid"
      "find|$row|$work/s.mid|--json" "analyse|$work/s.mid")
declare -A took ratio
anchors=()
echo "program: $rsd; $("$rsd" find "$row" "$work/s.mid" | tail -1)"
echo "load before: $(uptime | sed 's/.*load average: //')"
for ((round = 0; round < rounds; ++round)); do
    anchor=$(seconds "$rsd" transform "$work/s.mid" -o "$work/out.tnd")
    anchors+=("$anchor")
    for i in "${!runs[@]}"; do
        IFS='|' read -ra arguments <<<"${runs[$i]}"
        s=$(seconds "$rsd" "${arguments[@]}")
        took[$i]+="$s "
        ratio[$i]+="$(div "$s" "$anchor") "
    done
done
echo "load after:  $(uptime | sed 's/.*load average: //')"
echo "$rounds rounds, min/median/max"
printf "%-40s %-24s %s\n" "" "seconds" "/ anchor"
printf "%-40s %-24s\n" "anchor: transform S.mid -o out.tnd" "$(stats "${anchors[@]}")"
for i in "${!runs[@]}"; do
    # shellcheck disable=SC2086 # the lists are words
    printf "%-40s %-24s %s\n" "${names[$i]}" "$(stats ${took[$i]})" "$(stats ${ratio[$i]})"
done
echo "files: $(($(stat -c %s "$work/s.musicxml") / 1000)) kB of MusicXML, $(($(stat -c %s "$work/s.mid") / 1000)) kB of MIDI"
