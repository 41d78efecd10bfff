#!/usr/bin/env bash
# How much faster than real time `rsd render` makes a WAV file, as a user
# runs it: the whole process (start-up, soundfont, the playback recorded on
# a virtual clock, rendering, writing the file) against the length of the
# audio it makes. Two phrases, run in turn each round: the demo phrase (20.4 s
# and a 2 s tail), where start-up weighs most, and the same phrase played ten
# times over (204 s), nearer the rendering's own speed.
#
# Usage: bench/render_speed.sh [PATH/TO/rsd] [ROUNDS]   (default build/release/cli/rsd, 5)
# Build in Release for figures. Needs fluid-soundfont-gm.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rsd=$(realpath "${1:-$root/build/release/cli/rsd}")
rounds=${2:-5}
((rounds >= 3)) || { echo "at least 3 rounds" >&2; exit 2; }
[[ -x $rsd ]] || { echo "no program at $rsd" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

demo=$root/examples/demo.tnd # the demo window's starting phrase

# Seconds of audio in a 16-bit stereo WAV file: its data after the 44-byte header.
audio_seconds() { awk -v bytes="$(stat -c %s "$1")" 'BEGIN { printf "%.3f", (bytes - 44) / 4 / 48000 }'; }
# One run: the ratio of audio length to wall-clock time.
ratio() {
    local start end
    start=$(date +%s%N)
    "$rsd" render "$demo" -o "$work/out.wav" "$@"
    end=$(date +%s%N)
    awk -v audio="$(audio_seconds "$work/out.wav")" -v ns=$((end - start)) 'BEGIN { printf "%.1f", audio / (ns / 1e9) }'
}
summary() { # min median max of the numbers given
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%8.1f %8.1f %8.1f", v[1], v[int((NR + 1) / 2)], v[NR] }'
}

echo "program: $rsd"
echo "load before: $(uptime | sed 's/.*load average: //')"
"$rsd" render "$demo" -o "$work/out.wav" # warm-up: the soundfont into the page cache
short=() repeated=()
for ((i = 0; i < rounds; ++i)); do
    short+=("$(ratio)")
    repeated+=("$(ratio --repeat 9)")
done
echo "load after:  $(uptime | sed 's/.*load average: //')"
printf "%-40s %8s %8s %8s   (x real time, %d rounds)\n" "" min median max "$rounds"
printf "%-40s %s\n" "demo phrase, 22.4 s of audio" "$(summary "${short[@]}")"
printf "%-40s %s\n" "demo phrase ten times, 206 s of audio" "$(summary "${repeated[@]}")"
