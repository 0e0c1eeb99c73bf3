#!/bin/sh
# Fuzzes the FAT image reader (fuzz/ImageReader_fuzz.cpp) with
# libFuzzer under AddressSanitizer for a bounded time.
#
#   tools/fuzz-images.sh [SECONDS]      default 60
#
# Needs clang++; seeds are made with mkfs.fat, mtools and sfdisk when they are
# installed. The build lives in build/fuzz, the corpus in build/fuzz/corpus,
# crash reproducers in build/fuzz/crashes. Exit status 0: nothing found.
set -eu
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
export PATH="$PATH:/sbin:/usr/sbin" MTOOLS_SKIP_CHECK=1

command -v clang++ >/dev/null || { echo "fuzz-images: clang++ is not installed" >&2; exit 2; }
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTORVENIL_FUZZ=ON >/dev/null
cmake --build "$build" --target image_reader_fuzz -j8 >/dev/null

corpus="$build/corpus"
mkdir -p "$corpus" "$build/crashes"
if [ -z "$(ls -A "$corpus")" ] && command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    printf 'hello\r\n' >"$work/a.txt"
    # One seed per FAT width, cut after the FATs and the first directories
    # (the fuzz target reads the rest of the volume as zeros).
    for given in "12 1440 256" "16 4096 512" "32 40960 1024"; do
        set -- $given
        img="$work/fat$1.img"
        rm -f "$img"
        mkfs.fat -C -F "$1" -s 1 -n SEED "$img" "$2" >/dev/null
        mmd -i "$img" ::/WINDOWS "::/WINDOWS/Temporary Internet Files"
        mcopy -i "$img" "$work/a.txt" "::/WINDOWS/The Microsoft Sound.wav"
        mcopy -i "$img" "$work/a.txt" ::/CONFIG.SYS
        mattrib -i "$img" +h +s ::/CONFIG.SYS
        head -c "$(($3 * 1024))" "$img" >"$corpus/fat$1"
    done
    if command -v sfdisk >/dev/null; then
        truncate -s 4M "$work/disk.img"
        printf 'label: dos\nstart=63, size=2880, type=1\nstart=4096, size=2880, type=5\nstart=4159, size=2800, type=1\n' |
            sfdisk -q "$work/disk.img" >/dev/null
        mkfs.fat -F 12 -h 63 --offset=63 "$work/disk.img" 1440 >/dev/null
        head -c 262144 "$work/disk.img" >"$corpus/mbr"
    fi
fi

"$build/image_reader_fuzz" -max_total_time="$seconds" -max_len=1048576 -timeout=20 \
    -rss_limit_mb=2048 -artifact_prefix="$build/crashes/" -print_final_stats=1 "$corpus"
