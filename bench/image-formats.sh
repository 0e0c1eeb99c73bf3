#!/bin/bash
# Images in other formats against the same disk raw: start-up on the FAT32
# image of 100,000 files as qcow2 and as VDI (target: at most 1.5 times the
# raw start-up), and an add of a 64 MiB file on a qcow2 (target: at most
# twice the same add on the raw image).
#
#   bench/image-formats.sh [RUNS]      default 5 runs; prints medians and ratios
#   (TORVENIL names another binary to time)
#
# The 100,000-file image is the one bench/image-startup.sh builds (run here
# once if missing). Each add runs on a fresh copy of its image; its time is
# that of the session with the add less that of the same session without.
set -euo pipefail
. "$(dirname "$0")/common.sh"
runs=${1:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/bench-image"
export PATH="$PATH:/sbin:/usr/sbin" MTOOLS_SKIP_CHECK=1 LC_ALL=C

[ -f "$out/big.img" ] || "$root/bench/image-startup.sh" 1 >/dev/null
release_torvenil "$root" "$root/build/release"
torvenil=$TORVENIL

for fmt in qcow2 vdi; do
    [ -f "$out/big.$fmt" ] || qemu-img convert -O "$fmt" "$out/big.img" "$out/big.$fmt"
done

now() { date +%s%N; }
# Milliseconds of one session on drive C with the given keys.
session_ms() {
    local drive=$1 keys=$2 start
    start=$(now)
    printf '%b' "$keys" | "$torvenil" --drive C="$drive" >/dev/null
    echo $(( ($(now) - start) / 1000000 ))
}

mkdir -p "$out/work" && cd "$out/work"
rm -f torvenil.os torvenil.his torvenil.log
printf 'exit\r' | "$torvenil" --drive C="$out/big.img" >/dev/null  # writes the system list

echo "start-up to prompt on the 100,000-file image, median of $runs:"
declare -A startup
for fmt in img qcow2 vdi; do
    times=()
    for _ in $(seq "$runs"); do times+=("$(session_ms "$out/big.$fmt" 'exit\r')"); done
    startup[$fmt]=$(printf '%s\n' "${times[@]}" | median)
    echo "  $fmt: ${startup[$fmt]} ms"
done
for fmt in qcow2 vdi; do
    awk -v a="${startup[$fmt]}" -v r="${startup[img]}" -v f="$fmt" \
        'BEGIN {printf "  ratio %s/raw: %.2f (target <= 1.5)\n", f, a / r}'
done

# A small installation with room for the copy, and the 64 MiB file on C:.
add="$out/add"
if [ ! -f "$add/add.img" ]; then
    rm -rf "$add" && mkdir -p "$add/tree/WINDOWS/MEDIA" "$add/tree/WINDOWS/TEMP"
    for f in WIN.COM EXPLORER.EXE RUNDLL.EXE WIN.INI; do
        printf 'x%.0s' {1..700} >"$add/tree/WINDOWS/$f"
    done
    printf 'FILES=40\r\n' >"$add/tree/CONFIG.SYS"
    head -c $((64 << 20)) /dev/urandom >"$add/tree/BIG.BIN"
    mkfs.fat -C -F 32 -n BENCH "$add/add.img" $((256 << 10)) >/dev/null
    mcopy -s -i "$add/add.img" "$add/tree/WINDOWS" "$add/tree/CONFIG.SYS" "$add/tree/BIG.BIN" ::/
    rm -rf "$add/tree"
fi
mkdir -p "$add/work" && cd "$add/work"
rm -f torvenil.os torvenil.his torvenil.log
printf 'exit\r' | "$torvenil" --drive C="$add/add.img" >/dev/null

# Milliseconds of the add on a fresh copy of the image in format fmt.
add_ms() {
    local fmt=$1 drive="$add/run.$1" with without
    fresh() {
        rm -f "$drive"
        if [ "$fmt" = raw ]; then cp --sparse=always "$add/add.img" "$drive"; else
            qemu-img convert -O "$fmt" "$add/add.img" "$drive"; fi
    }
    fresh
    without=$(session_ms "$drive" 'exit\r')
    fresh
    with=$(session_ms "$drive" 'add/c:\\big.bin/big.bin/media\rexit\r')
    echo $((with - without))
}

echo "add of 64 MiB, median of $runs:"
declare -A adds
for fmt in raw qcow2; do
    times=()
    for _ in $(seq "$runs"); do times+=("$(add_ms "$fmt")"); done
    adds[$fmt]=$(printf '%s\n' "${times[@]}" | median)
    echo "  $fmt: ${adds[$fmt]} ms"
done
rm -f "$add"/run.*
awk -v a="${adds[qcow2]}" -v r="${adds[raw]}" \
    'BEGIN {printf "  ratio qcow2/raw: %.2f (target <= 2)\n", a / r}'
