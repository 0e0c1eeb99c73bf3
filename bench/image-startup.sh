#!/bin/bash
# Start-up on a large FAT32 image against mtools.
#
#   bench/image-startup.sh [RUNS [DIRS]]      default 5 runs, 5000 directories
#   (TORVENIL names another binary to time)
#
# Builds (once, in build/bench-image) a FAT32 image whose Windows directory
# holds 20 files in each of DIRS directories (100,000 in 5,000), then times
# Torvenil from start to its prompt (input: the exit word; the system list
# already written by a first run) and `mdu -s` over the same Windows
# directory. Prints the median of each, their ratio (target: at most 0.3)
# and Torvenil's peak memory; then the same cold, the image's cached pages
# dropped before each run (target: at most 1.0).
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

if [ ! -f "$image" ]; then
    echo "building the image (once) ..." >&2
    rm -rf "$out/tree" && mkdir -p "$out/tree/WINDOWS" "$out/work"
    win="$out/tree/WINDOWS"
    for f in WIN.COM EXPLORER.EXE RUNDLL.EXE WIN.INI; do printf 'x%.0s' {1..700} >"$win/$f"; done
    mkdir -p "$win/MEDIA" "$win/TEMP" "$win/COMMAND" "$win/FONTS"
    for d in $(seq -w 0 $((dirs - 1))); do
        dir="$win/D$d"
        mkdir "$dir"
        for f in $(seq -w 0 19); do printf '%s' "$d$f" >"$dir/F$f.DAT"; done
    done
    printf 'FILES=40\r\n' >"$out/tree/CONFIG.SYS"
    mkfs.fat -C -F 32 -s 1 -n BENCH "$image" 262144 >/dev/null
    mcopy -s -i "$image" "$out/tree/WINDOWS" "$out/tree/CONFIG.SYS" ::/
    rm -rf "$out/tree"
    files=$(mdir -/ -b -i "$image" ::/WINDOWS | wc -l)
    echo "image: $files entries below WINDOWS" >&2
fi

mkdir -p "$out/work" && cd "$out/work"
rm -f torvenil.os torvenil.his torvenil.log
printf 'exit\r' | "$torvenil" --drive C="$image" >/dev/null  # writes the system list

# Both programs are timed alike, by the shell's own clock: the peak memory
# comes from a run of its own, so that no wrapper's start is counted.
startup() { printf 'exit\r' | "$torvenil" --drive C="$image" >/dev/null; }
usage() { mdu -s -i "$image" ::/WINDOWS >/dev/null; }
tv=() mt=()
for _ in $(seq "$runs"); do
    tv+=("$(elapsed_ms startup)")
    mt+=("$(elapsed_ms usage)")
done
printf 'exit\r' | /usr/bin/time -f %M -o "$out/mem" "$torvenil" --drive C="$image" >/dev/null
peak=$(cat "$out/mem")
t=$(printf '%s\n' "${tv[@]}" | median)
m=$(printf '%s\n' "${mt[@]}" | median)
echo "torvenil start-up to prompt: ${t} ms (median of $runs)"
echo "mdu -s over WINDOWS:         ${m} ms (median of $runs)"
awk -v t="$t" -v m="$m" 'BEGIN {printf "ratio: %.2f (target <= 0.3)\n", t / m}'
echo "torvenil peak memory: ${peak} KiB"

# Cold: the image's pages are dropped from the page cache before every run
# (the image file only, so that the rest of the machine keeps its cache).
# As root the kernel's whole cache is dropped instead: COLD=all.
drop_cache() {
    if [ "${COLD:-file}" = all ] && [ "$(id -u)" = 0 ]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
    else
        dd if="$image" iflag=nocache count=0 status=none
    fi
}
tc=() mc=()
for _ in $(seq "$runs"); do
    drop_cache
    tc+=("$(elapsed_ms startup)")
    drop_cache
    mc+=("$(elapsed_ms usage)")
done
t=$(printf '%s\n' "${tc[@]}" | median)
m=$(printf '%s\n' "${mc[@]}" | median)
echo "cold (${COLD:-file} cache dropped): torvenil ${t} ms, mdu -s ${m} ms (medians of $runs)"
awk -v t="$t" -v m="$m" 'BEGIN {printf "cold ratio: %.2f (target <= 1.0)\n", t / m}'
