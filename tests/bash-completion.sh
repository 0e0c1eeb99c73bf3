#!/usr/bin/env bash
# The bash completion script, called as bash calls it: COMP_WORDS split at
# blanks, = and : (bash's default COMP_WORDBREAKS), COMP_CWORD, COMP_LINE and
# COMP_POINT set, and COMPREPLY read back. Candidates are what bash puts in
# place of the last word it split, so after "C=" or "img:" they lose that
# part.
#
#   tests/bash-completion.sh SCRIPT
set -uo pipefail
script=$1
# shellcheck source=support/ScriptFixture.sh
. "$(dirname "$0")/support/ScriptFixture.sh"

# shellcheck source=/dev/null
source "$script" || {
    echo "FAIL: $script does not load" >&2
    exit 1
}
[ "$(complete -p torvenil)" = "complete -F _torvenil torvenil" ] || fail "torvenil has no completion"

# Splits line as bash does for a completion at its end, calls the function
# and prints COMPREPLY sorted, one candidate a line.
complete_line() {
    local line=$1
    COMP_WORDBREAKS=$' \t\n"\'><=;|&(:'
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMP_WORDS=()
    local word="" c i
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        if [[ $c == [[:blank:]] ]]; then
            [ -n "$word" ] && COMP_WORDS+=("$word")
            word=""
        elif [[ $c == [=:] ]]; then
            [ -n "$word" ] && COMP_WORDS+=("$word")
            # Bash keeps a run of break characters together as a word.
            if [[ ${COMP_WORDS[-1]:-} == *[=:] && ${line:i-1:1} == [=:] ]]; then
                COMP_WORDS[-1]+=$c
            else
                COMP_WORDS+=("$c")
            fi
            word=""
        else
            word+=$c
        fi
    done
    if [[ $line == *[[:blank:]] ]]; then
        COMP_WORDS+=("")
    elif [ -n "$word" ]; then
        COMP_WORDS+=("$word")
    fi
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _torvenil
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
    local line=$1 expected=$2 got
    got=$(complete_line "$line")
    [ "$got" = "$expected" ] || fail "'$line': expected [${expected//$'\n'/ }], got [${got//$'\n'/ }]"
}

mkdir -p "$work/win98/WINDOWS" "$work/images"
: >"$work/images/disk.img"
: >"$work/images/win98.qcow2"
: >"$work/images/notes.txt"
cd "$work" || exit 1

# The options, long and short.
expect "torvenil -" "$(printf '%s\n' --cdrom --drive --drives --heap --help --overlay --snapshot --version -V -h | sort)"
expect "torvenil --d" "$(printf '%s\n' --drive --drives)"
expect "torvenil --he" "$(printf '%s\n' --heap --help)"
expect "torvenil --drive C=win98 --v" "--version"
# A drive letter, then after X= folders and image files, not other files.
expect "torvenil --drive " "$(printf '%s=\n' {A..Z})"
expect "torvenil --drive d" "D="
expect "torvenil --drive C=im" "images/"
expect "torvenil --drive C=images/" "$(printf '%s\n' images/disk.img images/win98.qcow2)"
expect "torvenil --drive=C=images/w" "images/win98.qcow2"
expect "torvenil --cdrom " "$(printf '%s\n' {A..Z})"
expect "torvenil --cdrom e" "E"
# After an image file, its suffixes; each kind once, either order.
expect "torvenil --drive C=images/disk.img" \
    "$(printf 'images/disk.img:%s\n' p1 p2 p3 p4 p5 ro)"
expect "torvenil --drive C=images/disk.img:" "$(printf '%s\n' p1 p2 p3 p4 p5 ro)"
expect "torvenil --drive C=images/disk.img:p" "$(printf '%s\n' p1 p2 p3 p4 p5)"
expect "torvenil --drive D=images/disk.img:p5:" "ro"
expect "torvenil --drive D=images/disk.img:ro:" "$(printf '%s\n' p1 p2 p3 p4 p5)"
expect "torvenil --drive D=images/disk.img:p2:ro:" ""
# A bare path is drive C: and completes the same way.
expect "torvenil wi" "win98/"
expect "torvenil images/disk.img:r" "ro"
expect "torvenil --drive C=win98 images/" "$(printf '%s\n' images/disk.img images/win98.qcow2)"
# An overlay is a drive letter, then a new file: any name, folders to go on.
expect "torvenil --overlay " "$(printf '%s=\n' {A..Z})"
expect "torvenil --overlay C=images/n" "images/notes.txt"
expect "torvenil --overlay=C=im" "images/"
# No candidates for a heap size.
expect "torvenil --heap " ""

finish
echo "bash completion: all checks passed"
