#!/usr/bin/env bash
# Fails when a library source includes a header of a higher layer. From the
# bottom: platform/; common/, the records every subsystem shares;
# discovery/, inspect/, folders/, desktop/ in that order; shell/ on top;
# the program's own files (main.cpp, Arguments) above everything. Tests and
# fuzz targets may reach anything.
#
# Inside platform/, the two kinds of drive (host/ and fat/) are rooms of
# their own behind the drive contract (Volume.h), and image/ (the disks that
# image files hold) is the room the FAT room sits on: no file outside a room
# includes its headers, save the drive openers (platform/Machine.cpp and
# platform/ImageVolume.cpp) and fat/, which reads and writes its disk
# through image/.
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
while read -r file; do
    case $file in *_test.* | *_fuzz.* | */TestRig.h | */*Testing.h) continue ;; esac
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
        [ "$own" -eq 9 ] && continue
        if [ "$(rank "$header")" -gt "$own" ]; then
            echo "check-layers: $file includes $header from a higher layer"
            status=1
        fi
    done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files '*.cpp' '*.h')
exit $status
