#!/bin/sh
# Writes the seed inputs of the image session target into fuzz/corpus/
# image_session, and those of the parsed files target into
# fuzz/corpus/parsed_files (the sample installation's start-up files, WIN.INI
# and file headers, each behind the target's kind byte). The images are FAT12 and FAT16 images of the sample installation (every file
# cut to its first 512 bytes, which is all the shell reads of it), and a small
# image with a deep folder chain just short of the DOS path limit. Each image
# is cut after its last non-zero sector (the target reads the rest of the
# volume as zeros) and ends with the target's control byte: no typed keys.
#
#   fuzz/make-seeds.sh BUILD_DIR      (BUILD_DIR holds a built make_sample)
#
# Needs mkfs.fat (dosfstools) and mcopy, mmd (mtools). The stored files and
# typed line seeds are a few bytes each, written by hand.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
out="$root/fuzz/corpus/image_session"
export PATH="$PATH:/sbin:/usr/sbin" MTOOLS_SKIP_CHECK=1 LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

# Copies the tree at $1 into image $2: folders first, so that the directories
# lie at the front of the volume.
fill() {
    (cd "$1" && find . -mindepth 1 -type d | sed 's|^\./||' | sort) | while IFS= read -r d; do
        mmd -i "$2" "::/$d"
    done
    (cd "$1" && find . -type f | sed 's|^\./||' | sort) | while IFS= read -r f; do
        mcopy -m -i "$2" "$1/$f" "::/$f"
    done
}

# Writes image $1 cut after its last non-zero 512-byte sector, then a 0 byte.
seed() {
    last=$(od -An -v -tx1 -w512 "$1" | awk '/[1-9a-f]/ { n = NR } END { print n }')
    head -c $((last * 512)) "$1" >"$2"
    printf '\000' >>"$2"
}

"$build/make_sample" "$work/sample"
find "$work/sample/C" -type f -size +1 -exec truncate -s '<512' {} +
parsed="$root/fuzz/corpus/parsed_files"
mkdir -p "$parsed"
sample="$work/sample/C"
# kind byte, sample file, seed name
while read -r kind file name; do
    { printf "\\$kind"; cat "$sample/$file"; } >"$parsed/$name"
done <<'LIST'
000 config.sys config-sys
001 autoexec.bat autoexec-bat
002 WINDOWS/WIN.INI win-ini
003 WINDOWS/MEDIA/TADA.WAV wav-stereo
003 WINDOWS/MEDIA/DING.WAV wav-damaged
004 WINDOWS/CURSORS/HOURGLAS.ANI ani
004 WINDOWS/CURSORS/BUSY_L.ANI ani-damaged
005 WINDOWS/HELP/NOTEPAD.HLP hlp
005 WINDOWS/HELP/CALC.HLP hlp-damaged
006 WINDOWS/INF/DISPLAY.INF inf
LIST

for given in "12 720" "16 8400"; do
    set -- $given
    mkfs.fat -C -F "$1" -s 1 -n SAMPLE "$work/f$1.img" "$2" >/dev/null
    fill "$work/sample/C" "$work/f$1.img"
    seed "$work/f$1.img" "$out/sample-fat$1"
done

# A folder chain under the Windows directory whose deepest folders' paths,
# "C:\WINDOWS\\" and all, are 79 characters with their final backslash (one
# more letter in any of their names makes 80); a sibling AB and a folder LOOP
# beside the chain.
deep="$work/deep/WINDOWS"
chain="$deep/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD/EEEEEEEE/FFFFFFFF/GGGGGGGG"
for last in HHH III JJJ KKK LLL MMM NNN OOO; do mkdir -p "$chain/$last"; done
mkdir -p "$deep/AB" "$deep/LOOP" "$deep/TEMP"
printf 'MZ' >"$deep/WIN.COM"
printf '[Desktop]\r\nWallpaper=C:\\WINDOWS\\CLOUDS.BMP\r\n' >"$deep/WIN.INI"
printf 'x' >"$deep/TEMP/A.TMP"
mkfs.fat -C -F 12 -s 1 -n DEEP "$work/deep.img" 360 >/dev/null
fill "$work/deep" "$work/deep.img"
seed "$work/deep.img" "$out/deep-chain"
