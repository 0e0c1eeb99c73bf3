#!/bin/bash
# What the first write of a session costs on a large FAT32 image: before it,
# every directory is walked to note which chain claims each cluster.
#
#   bench/first-write.sh [RUNS [DIRS]]     default 5 runs, 5000 directories
#   (TORVENIL names another binary to time)
#
# Uses the image of bench/image-startup.sh (20 files in each of DIRS
# directories, built by that script when missing). Times, on a fresh copy of
# the image each run, a session that starts and exits against one that also
# adds a file of a few bytes; the difference is the walk plus the add itself.
# Prints the medians, their difference and the peak memory of each.
set -euo pipefail
. "$(dirname "$0")/common.sh"
runs=${1:-5}
dirs=${2:-5000}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/bench-image"
image="$out/big.img"
[ "$dirs" = 5000 ] || image="$out/big-$dirs.img"
export PATH="$PATH:/sbin:/usr/sbin" MTOOLS_SKIP_CHECK=1 LC_ALL=C

release_torvenil "$root" "$root/build/release"
torvenil=$TORVENIL
[ -f "$image" ] || "$root/bench/image-startup.sh" 1 "$dirs" >/dev/null

copy="$out/first-write.img"
mkdir -p "$out/first-write" && cd "$out/first-write"
trap 'rm -f "$copy"' EXIT
printf 'FILES=40\r\n' >small.wav
fresh() { cp "$image" "$copy" && rm -f torvenil.os torvenil.his torvenil.log; }
fresh
printf 'exit\r' | "$torvenil" --drive C="$copy" >/dev/null  # the system list, kept
cp torvenil.os system.list

session() { printf '%s' "$1" | "$torvenil" --drive C="$copy" >/dev/null; }
only_start() { session $'exit\r'; }
with_add() { session $'add/small.wav/small.wav/media\rexit\r'; }
prepare() { fresh && cp system.list torvenil.os; }
ts=() tw=()
for _ in $(seq "$runs"); do
    prepare && ts+=("$(elapsed_ms only_start)")
    prepare && tw+=("$(elapsed_ms with_add)")
done
prepare && printf 'exit\r' | /usr/bin/time -f %M -o mem.start "$torvenil" --drive C="$copy" >/dev/null
prepare && printf 'add/small.wav/small.wav/media\rexit\r' |
    /usr/bin/time -f %M -o mem.add "$torvenil" --drive C="$copy" >/dev/null
s=$(printf '%s\n' "${ts[@]}" | median)
w=$(printf '%s\n' "${tw[@]}" | median)
echo "start and exit:          ${s} ms (median of $runs), peak $(cat mem.start) KiB"
echo "start, one add and exit: ${w} ms (median of $runs), peak $(cat mem.add) KiB"
awk -v s="$s" -v w="$w" 'BEGIN {printf "first write (walk and add): %.1f ms\n", w - s}'
