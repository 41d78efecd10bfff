# bash completion for rsd.
#
# Commands, options and what each option takes are read, as it is typed,
# from `rsd --help` and `rsd COMMAND --help` of the rsd being completed, so a
# new command or option completes without a change here. File arguments
# complete to the kinds their help names (.tnd, .mid, .wav, .svg, ...),
# and to every kind rsd reads or writes where it names none.

_rsd_kinds='tnd|mid|midi|wav|svg|png|musicxml|ly'

# One line per entry of a help text:
#   cmd NAME
#   opt NAMES(comma-separated) VALUE-COUNT KINDS
#   pos KINDS
# KINDS is "-" for a value that is no file, "*" for a file of any kind, or
# the extensions the help names, separated by "|".
_rsd_entries()
{
    "$@" --help 2>/dev/null | awk -v all="$_rsd_kinds" '
        function kinds(text, file,   found, seen, ext, rest) {
            found = ""; rest = text
            while (match(rest, /\.(tnd|midi|mid|wav|svg|png|musicxml|ly|sf2|sf3)([^A-Za-z0-9]|$)/)) {
                ext = substr(rest, RSTART + 1, RLENGTH - 1); sub(/[^A-Za-z0-9]$/, "", ext)
                if (!(ext in seen)) { seen[ext] = 1; found = found (found == "" ? "" : "|") ext
                    if (ext == "mid" && !("midi" in seen)) { seen["midi"] = 1; found = found "|midi" } }
                rest = substr(rest, RSTART + RLENGTH - 1)
            }
            if (found != "") return found
            return file ? "*" : "-"
        }
        function flush() {
            if (kind == "opt") print "opt", names, count, kinds(values " " desc, file)
            else if (kind == "pos") print "pos", kinds(desc, 1)
            kind = ""
        }
        /^[^ ]/ { flush(); section = $0; next }
        /^  [^ ]/ {
            flush()
            line = substr($0, 3); head = line; desc = ""
            if (match(line, /   */)) { head = substr(line, 1, RSTART - 1); desc = substr(line, RSTART + RLENGTH) }
            n = split(head, t, " ")
            if (section ~ /^Subcommands/) { print "cmd", t[1]; next }
            if (section ~ /^Positionals/) { kind = "pos"; next }
            if (section !~ /^Options/ || t[1] !~ /^-/) next
            kind = "opt"; names = t[1]; count = 0; values = ""; file = 0
            for (i = 2; i <= n; i++) {
                if (t[i] == "REQUIRED" || t[i] ~ /:$/) break
                if (t[i] ~ /^[[.]/) continue
                count++; values = values " " t[i]
                if (t[i] ~ /FILE|^IN$|^OUT|PATH|\./) file = 1
            }
            next
        }
        /^   / { desc = desc " " $0; next }
        END { flush() }'
}

# Sets _rsd_loaded to the entries of `PROGRAM [COMMAND...] --help`, read
# once per shell for each build of the program.
declare -gA _rsd_cache
_rsd_load()
{
    local exe stamp key
    exe=$(type -P -- "$1") || exe=$1
    stamp=$(stat -L -c %Y -- "$exe" 2>/dev/null)
    key="$exe@$stamp ${*:2}"
    [[ -n ${_rsd_cache[$key]+set} ]] || _rsd_cache[$key]=$(_rsd_entries "$@")
    _rsd_loaded=${_rsd_cache[$key]}
}

# Completes the current word with files of the kinds given ("*": any of ours).
_rsd_files()
{
    local kinds=$1
    [[ $kinds == "*" ]] && kinds=$_rsd_kinds
    if declare -F _filedir >/dev/null; then
        _filedir "$kinds"
    else
        local IFS=$'\n' file
        COMPREPLY=()
        for file in $(compgen -f -- "$cur"); do
            if [[ -d $file ]]; then
                COMPREPLY+=("$file/")
            elif shopt -q extglob && [[ ${file,,} == *.@($kinds) ]]; then
                COMPREPLY+=("$file")
            elif ! shopt -q extglob; then
                COMPREPLY+=("$file")
            fi
        done
        compopt -o filenames -o nospace 2>/dev/null
    fi
}

_rsd()
{
    local cur prev words cword split
    if declare -F _init_completion >/dev/null; then
        _init_completion -s || return
    else
        words=("${COMP_WORDS[@]}") cword=$COMP_CWORD cur=${COMP_WORDS[COMP_CWORD]} split=false
    fi

    local program=${words[0]} path=() entries _rsd_loaded
    _rsd_load "$program"
    entries=$_rsd_loaded
    # Walk the words before the cursor: commands open their own help, and an
    # option's values are skipped.
    local i word pending=0 pending_kinds=- line names count kinds
    for ((i = 1; i < cword; i++)); do
        word=${words[i]}
        if ((pending > 0)); then
            ((pending--))
            continue
        fi
        if [[ $word == -?* ]]; then
            while read -r _ names count kinds; do
                if [[ ",$names," == *",${word%%=*},"* ]]; then
                    [[ $word == *=* ]] || { pending=$count pending_kinds=$kinds; }
                    break
                fi
            done <<<"$(grep '^opt ' <<<"$entries")"
        elif grep -qxF "cmd $word" <<<"$entries"; then
            path+=("$word")
            _rsd_load "$program" "${path[@]}"
            entries=$_rsd_loaded
        fi
    done

    if [[ $split == true ]]; then
        # --option=VALUE: the value of the option before the "=".
        pending=1 pending_kinds=-
        while read -r _ names count kinds; do
            [[ ",$names," == *",$prev,"* ]] && { pending_kinds=$kinds; break; }
        done <<<"$(grep '^opt ' <<<"$entries")"
    fi
    if ((pending > 0)); then
        [[ $pending_kinds != - ]] && _rsd_files "$pending_kinds"
        return
    fi

    if [[ $cur == -* ]]; then
        local options
        options=$(awk '$1 == "opt" { n = split($2, o, ","); for (i = 1; i <= n; i++) print o[i] }' <<<"$entries")
        local IFS=$'\n'
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    local commands positional
    commands=$(awk '$1 == "cmd" { print $2 }' <<<"$entries")
    positional=$(awk '$1 == "pos" { print $2 }' <<<"$entries" | paste -sd '|')
    if [[ -n $positional ]]; then
        [[ $positional == *"*"* ]] && positional="*"
        _rsd_files "$positional"
    fi
    local IFS=$'\n'
    [[ -n $commands ]] && COMPREPLY+=($(compgen -W "$commands" -- "$cur"))
}
complete -F _rsd rsd
