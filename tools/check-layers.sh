#!/usr/bin/env bash
# Fails when a library source includes a header of a higher layer. From the
# bottom: platform/; common/, the records every subsystem shares;
# discovery/, inspect/, folders/, desktop/ in that order; shell/ on top;
# the program's own files (main.cpp, Arguments) above everything. Tests and
# fuzz targets may reach anything.
#
# Inside platform/, the folders are rooms that form layers of their own: no
# two of them include each other, directly or round a longer cycle. The
# drive rooms are behind the drive contract (base/Volume.h): no file outside
# host/, fat/ or image/ includes their headers, save the drive openers at
# the top (platform/Machine.cpp, and platform/ImageVolume.cpp, which puts an
# image drive together), and of the three only fat/ reaches into another:
# it reads and writes its disk through image/.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
    local path=$1
    case ${path%%/*} in
        platform) echo 0 ;;
        common) echo 1 ;;
        discovery) echo 2 ;;
        inspect) echo 3 ;;
        folders) echo 4 ;;
        desktop) echo 5 ;;
        shell) echo 6 ;;
        *) echo 9 ;;
    esac
}

# The drive room a path lies in; empty for any other.
room() {
    case $1 in
        platform/host/*) echo host ;;
        platform/fat/*) echo fat ;;
        platform/image/*) echo image ;;
    esac
}

# The files that know the kinds of drive: they open them.
is_opener() { [ "$1" = platform/Machine.cpp ] || [ "$1" = platform/ImageVolume.cpp ]; }

status=0
# Arrows between the folders of platform/: "from to", with one include that
# makes each, for the report.
declare -A arrow=()
while read -r file; do
    case $file in *_test.* | *_fuzz.* | tests/*) continue ;; esac
    own=$(rank "$file")
    while read -r header; do
        [ -n "$header" ] || continue
        theirs=$(room "$header")
        mine=$(room "$file")
        if [ -n "$theirs" ] && [ "$mine" != "$theirs" ] && ! is_opener "$file" &&
            ! { [ "$mine" = fat ] && [ "$theirs" = image ]; }; then
            echo "check-layers: $file reaches into platform/$theirs/ ($header)"
            status=1
        fi
        case $file/$header in
            platform/*/platform/*)
                from=${file%/*} to=${header%/*}
                if [ "$from" != "$to" ] && [ -z "${arrow["$from $to"]:-}" ]; then
                    arrow["$from $to"]="$file includes $header"
                fi
                ;;
        esac
        [ "$own" -eq 9 ] && continue
        if [ "$(rank "$header")" -gt "$own" ]; then
            echo "check-layers: $file includes $header from a higher layer"
            status=1
        fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files '*.cpp' '*.h')

# A folder cycle: an arrow from a to b where b reaches a again. A pair that
# includes each other is named once; a longer cycle is named by its path.
declare -A next=()
for pair in "${!arrow[@]}"; do
    next[${pair% *}]+="${pair#* } "
done
# The folders on the shortest way from $1 to $2 (both included), or nothing.
way() {
    local start=$1 goal=$2
    local -A before=(["$start"]=-)
    local queue=("$start") at n
    while [ ${#queue[@]} -gt 0 ]; do
        at=${queue[0]}
        queue=("${queue[@]:1}")
        if [ "$at" = "$goal" ]; then
            local path=$at
            while [ "${before[$at]}" != - ]; do
                at=${before[$at]}
                path="$at $path"
            done
            echo "$path"
            return
        fi
        for n in ${next[$at]:-}; do
            [ -n "${before[$n]:-}" ] && continue
            before[$n]=$at
            queue+=("$n")
        done
    done
}
declare -A named=()
for pair in $(printf '%s\n' "${!arrow[@]}" | sed 's/ /=/' | LC_ALL=C sort); do
    a=${pair%=*} b=${pair#*=}
    back=$(way "$b" "$a")
    [ -n "$back" ] || continue
    if [ -n "${arrow["$b $a"]:-}" ]; then
        key=$(printf '%s\n' "$a" "$b" | LC_ALL=C sort | tr '\n' ' ')
        [ -n "${named[$key]:-}" ] && continue
        named[$key]=1
        echo "check-layers: $a/ and $b/ include each other (${arrow["$a $b"]}; ${arrow["$b $a"]})"
    else
        cycle="$a ${back}"
        key=$(printf '%s\n' $cycle | LC_ALL=C sort -u | tr '\n' ' ')
        [ -n "${named[$key]:-}" ] && continue
        named[$key]=1
        echo "check-layers: folder cycle ${cycle// / -> } (${arrow["$a $b"]})"
    fi
    status=1
done
exit $status
