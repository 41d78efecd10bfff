#!/usr/bin/env bash
# The bash completion as the build makes it from the table of formats: an
# IN completes to every extension of the formats that hold a phrase or a
# score (.midi beside the .mid its help names), an export's OUT to those of the score
# writers (.xml beside .musicxml), and nothing else; options under groups
# of their own complete as others do, and a positional that is typed (a
# set, a form) completes to no file; an option's values are skipped however
# CLI11 describes them; and a file's name is never read as a pattern, with
# bash-completion loaded or without it.
# Usage: completion_test.sh RSD COMPLETION
set -euo pipefail
rsd=$(realpath "$1") completion=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
[[ -r /usr/share/bash-completion/bash_completion ]] || { echo "no bash-completion (Debian's bash-completion)"; exit 77; }
mkdir "$work/bin" "$work/files" "$work/odd"
ln -s "$rsd" "$work/bin/rsd"
touch "$work"/files/{a.tnd,b.mid,c.midi,d.musicxml,e.xml,f.ly,g.wav,h.txt,i.mxl}
# Names that are patterns too.
touch "$work"/odd/{'*','g[ab].tnd',ga.tnd}
complete_line() { # WITH|WITHOUT FOLDER WORDS...: what completes the last word, in FOLDER
    local with=$1 folder=$2
    shift 2
    (
        export PATH=$work/bin:$PATH
        [[ $with == with ]] && source /usr/share/bash-completion/bash_completion
        source "$completion"
        cd "$work/$folder"
        COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
        _rsd
        printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd ' '
    )
}
# FOLDER | WORDS (the last one completed; '' for an empty one) | what completes it | and without
# bash-completion, where that differs: without it (and so without extglob) every file is offered.
all="a.tnd b.mid c.midi d.musicxml e.xml f.ly g.wav h.txt i.mxl"
cases=(
    "files|rsd show ''|a.tnd b.mid c.midi d.musicxml e.xml i.mxl|$all"
    "files|rsd export a.tnd -o ''|b.mid c.midi d.musicxml e.xml f.ly|$all"
    "files|rsd search --limit 5 -o ''|a.tnd b.mid c.midi|$all"
    "files|rsd set ''|"
    "files|rsd show --track 1 a.tnd --pi|--picture"
    "files|rsd show --channel 2 --chord lowest a.tnd --no|--notation"
    "odd|rsd show ''|g[ab].tnd ga.tnd|* g[ab].tnd ga.tnd"
    "odd|rsd show g|g[ab].tnd ga.tnd"
)
for with in with without; do
    for c in "${cases[@]}"; do
        IFS='|' read -r folder line expected without <<<"$c"
        [[ $with == without && -n $without ]] && expected=$without
        eval "words=($line)"
        got=$(complete_line "$with" "$folder" "${words[@]}")
        [[ $got == "$expected" ]] || fail "$with bash-completion, $line completed to \"$got\", not \"$expected\""
    done
done
echo "an IN completes to a.tnd b.mid c.midi d.musicxml e.xml i.mxl, an export's OUT to b.mid c.midi d.musicxml" \
    "e.xml f.ly, search's grouped -o to" \
    "phrase files, a typed SET to nothing, options after --track N and --channel N, and names that are patterns" \
    "(*, g[ab].tnd) as themselves, with bash-completion and without"
