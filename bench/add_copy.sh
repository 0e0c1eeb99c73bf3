#!/usr/bin/env bash
# Add benchmark: the add command copying a 256 MiB file into a managed folder
# (4 bytes per read and write through the CopyBuffer) against `cp` of the
# same file on the same disk. Both run warm; each figure is the median of
# RUNS runs, and the ratio add/cp is printed (target: 1.2 or less).
#
# Usage: bench/add_copy.sh            (RUNS=5 SIZE_MIB=256 BUILD_DIR=build/release)
set -euo pipefail
. "$(dirname "$0")/common.sh"

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build/release}
runs=${RUNS:-5}
size_mib=${SIZE_MIB:-256}

cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORVENIL_BENCH=ON >/dev/null
cmake --build "$build" -j6 --target add_copy_bench >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvenil-add-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/WINDOWS/MEDIA" "$scratch/peer"
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$scratch/BIG.BIN"
# Let the new file reach the disk first, so that its write-back does not
# run under the timed add runs only (cp comes after).
sync


# Seconds of wall time of one cp of the file, the copy removed again.
cp_once() {
    local start end
    start=$EPOCHREALTIME
    cp "$scratch/BIG.BIN" "$scratch/peer/BIG.BIN"
    end=$EPOCHREALTIME
    rm -f "$scratch/peer/BIG.BIN"
    echo "$start $end" | awk '{ printf "%.6f\n", $2 - $1 }'
}

echo "add of ${size_mib} MiB, $runs runs:"
add_out=$("$build/add_copy_bench" "$scratch" "$runs")
echo "$add_out" | sed 's/^/  /'
add_median=$(echo "$add_out" | awk '/^median/ { print $2 }')

cp_once >/dev/null
cp_median=$(for ((i = 0; i < runs; i++)); do cp_once; done | median)

echo "add median: $add_median s"
echo "cp  median: $cp_median s"
awk -v a="$add_median" -v c="$cp_median" 'BEGIN { printf "ratio add/cp: %.2f (target <= 1.2)\n", a / c }'
