#!/usr/bin/env bash
# Scores as whole `rsd` runs, each against an anchor run beside it in the
# same round (interleaved), on 10^5 notes:
# - export: `rsd export P.tnd -o P.musicxml` (the phrase on a musician's
#   grid, laid out and written) against `rsd transform P.tnd -o P.mid`;
# - import: `rsd transform S.musicxml -o out.tnd` (the score read, one voice
#   of it taken) against `rsd transform S.mid -o out.tnd` (today's MIDI
#   import), S.mid being the same music as S.musicxml (`rsd export` of it
#   as a MIDI file);
# - peak memory (maximum resident set, /usr/bin/time -v) of that MusicXML
#   import, against the file's size plus the score model it makes, above
#   what rsd holds for a score of one note.
# Each figure is the ratio of the two runs of a round; min/median/max over
# the rounds, with the load average before and after.
#
# Usage: bench/score_rsd.sh [PATH/TO/rsd] [ROUNDS] [NOTES]   (default build/release/cli/rsd, 5, 100000)
# Build in Release for figures.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rsd=$(realpath "${1:-$root/build/release/cli/rsd}")
rounds=${2:-5}
notes=${3:-100000}
((rounds >= 3)) || { echo "at least 3 rounds" >&2; exit 2; }
[[ -x $rsd ]] || { echo "no program at $rsd" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "no /usr/bin/time: apt-get install time" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A phrase of n notes on one staff: pitches 60-83, durations of sixteenths
# to halves and triplets at 120 a minute, velocities 60-119.
python3 - "$work/p.tnd" "$notes" <<'PY'
import struct, sys
path, n = sys.argv[1], int(sys.argv[2])
steps = (125, 250, 375, 500, 167, 333, 1000, 250)
with open(path, "wb") as out:
    for values in ((60 + i * 7 % 24 for i in range(n)), (steps[i * 5 % len(steps)] for i in range(n)),
                   (60 + i * 11 % 60 for i in range(n))):
        out.write(struct.pack("<i", n))
        out.write(struct.pack(f"<{n}i", *values))
PY
"$rsd" export "$work/p.tnd" -o "$work/s.musicxml" 2>/dev/null
"$rsd" export "$work/s.musicxml" -o "$work/s.mid"
# The model's least: a score of one note, read the same way.
"$rsd" row --from "0 1 2 3 4 5 6 7 8 9 10 11" -o "$work/one.tnd"
"$rsd" export "$work/one.tnd" -o "$work/one.musicxml"

# Seconds of one run, wall clock.
seconds() {
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }'
}
# Kilobytes at the peak of one run.
peak() {
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>&1
    awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt"
}
stats() { # min/median/max of the numbers given
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f/%.2f/%.2f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", a / b }'; }

echo "program: $rsd, $notes notes"
echo "load before: $(uptime | sed 's/.*load average: //')"
export_ratio=() export_s=() mid_s=() import_ratio=() xml_s=() smf_s=() memory=() peak_mb=()
file=$(stat -c %s "$work/s.musicxml")
for ((round = 0; round < rounds; ++round)); do
    a=$(seconds "$rsd" transform "$work/p.tnd" -o "$work/out.mid")
    b=$(seconds "$rsd" export "$work/p.tnd" -o "$work/out.musicxml")
    export_ratio+=("$(div "$b" "$a")") export_s+=("$b") mid_s+=("$a")
    a=$(seconds "$rsd" transform "$work/s.mid" -o "$work/out.tnd")
    b=$(seconds "$rsd" transform "$work/s.musicxml" -o "$work/out.tnd")
    import_ratio+=("$(div "$b" "$a")") xml_s+=("$b") smf_s+=("$a")
    big=$(peak "$rsd" transform "$work/s.musicxml" -o "$work/out.tnd")
    small=$(peak "$rsd" transform "$work/one.musicxml" -o "$work/out.tnd")
    peak_mb+=("$(div "$big" 1024)")
    memory+=("$(awk -v big="$big" -v small="$small" -v file="$file" 'BEGIN { printf "%.4f", (big - small) * 1024 / file }')")
done
echo "load after:  $(uptime | sed 's/.*load average: //')"
echo "$rounds rounds, min/median/max"
printf "%-58s %s\n" "export to MusicXML / transform to .mid (wall)" "$(stats "${export_ratio[@]}")"
printf "%-58s %s\n" "  export s" "$(stats "${export_s[@]}")"
printf "%-58s %s\n" "  transform to .mid s" "$(stats "${mid_s[@]}")"
printf "%-58s %s\n" "MusicXML import / MIDI import (wall)" "$(stats "${import_ratio[@]}")"
printf "%-58s %s\n" "  MusicXML s" "$(stats "${xml_s[@]}")"
printf "%-58s %s\n" "  MIDI s" "$(stats "${smf_s[@]}")"
printf "%-58s %s\n" "MusicXML import peak MB" "$(stats "${peak_mb[@]}")"
printf "%-58s %s\n" "  (peak - one note's) / file bytes" "$(stats "${memory[@]}")"
echo "file: $((file / 1000)) kB of MusicXML, $(stat -c %s "$work/s.mid") bytes of MIDI, $(stat -c %s "$work/out.musicxml") bytes exported"
