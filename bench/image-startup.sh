#!/bin/bash
# Start-up on FAT32 images against mtools, and on the same images served in
# other formats against the raw image.
#
#   bench/image-startup.sh [RUNS [DIRS]]   default 5 runs, 5000 folders in the packed image
#   IMAGES="packed realistic"   the images to time
#   FORMATS="qcow2 vdi vhdx"    the formats besides raw
#   COLD=all|file|none          how cold runs start (below)
#   (TORVENIL names another binary to time)
#
# Two images, built once in build/bench-image:
#   packed     one-sector clusters; the Windows directory holds 20 files of a
#              few bytes in each of DIRS folders (100,000 in 5,000), so that
#              the folders lie packed together at the front of the volume.
#   realistic  a generated installation with file sizes like a real one
#              (bench/install_tree_gen.cpp: about 5,200 files in 280 folders
#              below WINDOWS, 420 MB in all), copied with mtools in its
#              setup's order onto a 1 GiB volume made by `mkfs.fat -F 32` with
#              its default cluster size: the folders' clusters lie spread
#              between the file data, as on a disk that was used.
# Each is converted with qemu-img to every format of FORMATS (once).
#
# Times Torvenil from start to its prompt (input: the exit word; the system
# list already written by a first run) and `mdu -s` over the same Windows
# directory, in alternating runs: each round times mdu, then Torvenil on the
# raw image and on each format. For each image, warm and cold, it prints the
# median of each (with the least and greatest run) and the ratio of the
# medians: raw against mdu -s (goal: at most 0.3 warm, 1.0 cold) and each
# format against raw (goal: at most 1.5); then Torvenil's peak memory.
#
# Cold runs each start after `echo 3 > /proc/sys/vm/drop_caches` (root only;
# otherwise they are skipped). COLD=file drops the pages of the image file
# about to be read instead (no root needed, and the rest of a shared
# machine keeps its cache); COLD=none skips them.
set -euo pipefail
. "$(dirname "$0")/common.sh"
runs=${1:-5}
dirs=${2:-5000}
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/bench-image"
images=${IMAGES:-packed realistic}
formats=${FORMATS:-qcow2 vdi vhdx}
cold=${COLD:-all}
export PATH="$PATH:/sbin:/usr/sbin" MTOOLS_SKIP_CHECK=1 LC_ALL=C

release_torvenil "$root" "$root/build/release"
torvenil=$TORVENIL
mkdir -p "$out"

# The packed image, named as bench/image-formats.sh expects it.
packed_image="$out/big.img"
[ "$dirs" = 5000 ] || packed_image="$out/big-$dirs.img"
build_packed() {
    local image=$1 win="$out/tree/WINDOWS"
    echo "building the packed image (once) ..." >&2
    rm -rf "$out/tree" && mkdir -p "$win"
    for f in WIN.COM EXPLORER.EXE RUNDLL.EXE WIN.INI; do printf 'x%.0s' {1..700} >"$win/$f"; done
    mkdir -p "$win/MEDIA" "$win/TEMP" "$win/COMMAND" "$win/FONTS"
    for d in $(seq -w 0 $((dirs - 1))); do
        mkdir "$win/D$d"
        for f in $(seq -w 0 19); do printf '%s' "$d$f" >"$win/D$d/F$f.DAT"; done
    done
    printf 'FILES=40\r\n' >"$out/tree/CONFIG.SYS"
    mkfs.fat -C -F 32 -s 1 -n BENCH "$image" 262144 >/dev/null
    mcopy -s -i "$image" "$win" "$out/tree/CONFIG.SYS" ::/
    rm -rf "$out/tree"
}

# The realistic image: the generator makes the tree and the order of its
# setup; each folder is made when the order reaches it, and each run of
# files for one folder copied by one mcopy.
realistic_image="$out/real.img"
build_realistic() {
    local image=$1 tree="$out/real-tree" plan="$out/real-plan.txt" gen kind rel at dir=
    local batch=()
    echo "building the realistic image (once) ..." >&2
    local free_kib
    free_kib=$(df --output=avail -k "$out" | tail -1)
    if [ "$free_kib" -lt $((3 << 20)) ]; then
        echo "the realistic image and its formats need 3 GiB free in $out" >&2
        exit 1
    fi
    gen=$(release_tool "$root" "$root/build/release" install_tree_gen)
    rm -rf "$tree"
    "$gen" "$tree" "$plan" >&2
    rm -f "$image"
    mkfs.fat -C -F 32 -n REAL "$image" $((1 << 20)) >/dev/null
    copy_batch() {
        if [ ${#batch[@]} -gt 0 ]; then mcopy -i "$image" "${batch[@]}" "::/$dir"; fi
        batch=()
    }
    while read -r kind rel; do
        if [ "$kind" = D ]; then
            copy_batch
            mmd -i "$image" "::/$rel"
            continue
        fi
        at=
        [[ $rel == */* ]] && at=${rel%/*}
        [ "$at" = "$dir" ] || copy_batch
        dir=$at
        batch+=("$tree/$rel")
    done <"$plan"
    copy_batch
    rm -rf "$tree" "$plan"
}

case $cold in
    all)
        if [ "$(id -u)" != 0 ] || ! [ -w /proc/sys/vm/drop_caches ]; then
            echo "cold runs skipped: dropping the page cache needs root (COLD=file drops the image's pages only)"
            cold=none
        fi
        ;;
    file | none) ;;
    *) echo "COLD is all, file or none" >&2; exit 2 ;;
esac
# Before a cold run that reads image $1.
drop_cache() {
    if [ "$cold" = all ]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
    else
        dd if="$1" iflag=nocache count=0 status=none
    fi
}

startup() { printf 'exit\r' | "$torvenil" --drive C="$1" >/dev/null; }
usage() { mdu -s -i "$1" ::/WINDOWS >/dev/null; }

# One series on the image $1 (base name $2): mode warm or cold.
series() {
    local raw=$1 name=$2 mode=$3 fmt i
    declare -A times=()
    local mt=()
    for ((i = 0; i < runs; i++)); do
        [ "$mode" = cold ] && drop_cache "$raw"
        mt+=("$(elapsed_ms usage "$raw")")
        for fmt in img $formats; do
            [ "$mode" = cold ] && drop_cache "$out/$name.$fmt"
            times[$fmt]+="$(elapsed_ms startup "$out/$name.$fmt") "
        done
    done
    local m r
    m=$(printf '%s\n' "${mt[@]}" | median)
    r=$(printf '%s\n' ${times[img]} | median)
    local goal=0.3
    [ "$mode" = cold ] && goal=1.0
    printf '  %-4s  raw    torvenil %-22s mdu -s %-22s ratio %5.2f (goal <= %s)\n' "$mode" \
        "$(printf '%s\n' ${times[img]} | spread) ms" "$(printf '%s\n' "${mt[@]}" | spread) ms" \
        "$(awk -v a="$r" -v b="$m" 'BEGIN { print a / b }')" "$goal"
    for fmt in $formats; do
        local f
        f=$(printf '%s\n' ${times[$fmt]} | median)
        printf '  %-4s  %-6s torvenil %-22s raw    %-22s ratio %5.2f (goal <= 1.5)\n' "$mode" "$fmt" \
            "$(printf '%s\n' ${times[$fmt]} | spread) ms" "$(printf '%.1f' "$r") ms" \
            "$(awk -v a="$f" -v b="$r" 'BEGIN { print a / b }')"
    done
}

echo "median (least-greatest) of $runs alternating runs; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for which in $images; do
    case $which in
        packed) image=$packed_image ;;
        realistic) image=$realistic_image ;;
        *) echo "IMAGES holds packed and realistic" >&2; exit 2 ;;
    esac
    [ -f "$image" ] || "build_$which" "$image"
    name=$(basename "$image" .img)
    for fmt in $formats; do
        if [ ! -f "$out/$name.$fmt" ] || [ "$image" -nt "$out/$name.$fmt" ]; then
            qemu-img convert -O "$fmt" "$image" "$out/$name.$fmt"
        fi
    done
    work="$out/work-$name"
    mkdir -p "$work" && cd "$work"
    rm -f torvenil.os torvenil.his torvenil.log
    startup "$image"  # writes the system list
    entries=$(mdir -/ -b -i "$image" ::/WINDOWS | wc -l)
    cluster=$(($(minfo -i "$image" :: | awk '/^cluster size:/ { print $3 }') * 512))
    echo "$which image: $entries entries below WINDOWS, clusters of $cluster bytes"
    for fmt in img $formats; do startup "$out/$name.$fmt"; done
    usage "$image"
    series "$image" "$name" warm
    if [ "$cold" != none ]; then series "$image" "$name" cold; fi
    peaks=""
    for fmt in img $formats; do
        printf 'exit\r' | /usr/bin/time -f %M -o "$out/mem" "$torvenil" --drive C="$out/$name.$fmt" >/dev/null
        peaks+=" ${fmt/img/raw} $(cat "$out/mem") KiB,"
    done
    echo "  torvenil peak memory:${peaks%,}"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
