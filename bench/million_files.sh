#!/usr/bin/env bash
# Start-up on a host tree of a million files: Torvenil's peak memory against
# the 8 MiB goal, and its time against `du -sb` of the same Windows directory.
#
# Makes a Windows-like tree of sparse files with bench/walk_tree_gen.cpp at
# SCALE (11: about 1,040,000 files in 52,000 folders) in a scratch folder,
# after checking that its file system has the room and the inodes for it,
# and removes it again at the end (also after a failure). Then times
# Torvenil from start to its first prompt and out (input "exit\r", stdin and
# stdout not a terminal) and du -sb, in alternating runs after one untimed
# run of each; prints the median (least-greatest) of each and the ratio of
# the medians (goal: at most 0.5), the peak memory (the maximum resident set
# that /usr/bin/time reports, from a run of its own) and the bytes the
# start-up wrote to its pipe.
#
# Usage: bench/million_files.sh   (RUNS=3 SCALE=11 BUILD_DIR=build/release
#                                  TMPDIR=where the tree goes, TORVENIL=another binary)
set -euo pipefail
. "$(dirname "$0")/common.sh"

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build/release}
runs=${RUNS:-3}
scale=${SCALE:-11}
release_torvenil "$repo" "$build"
gen=$(release_tool "$repo" "$build" walk_tree_gen)

# What the tree takes: an inode per file and folder, and per folder a few
# blocks of entries; twice that must be free.
parent=${TMPDIR:-/tmp}
folders=$((scale * 4710 + 500))
files=$((scale * 94200 + 6000))
need_kib=$((2 * (folders * 8 + files / 10)))
need_inodes=$((2 * (folders + files)))
read -r free_kib free_inodes < <(df --output=avail,iavail -k "$parent" | tail -1)
if [ "$free_kib" -lt "$need_kib" ] || [ "$free_inodes" -lt "$need_inodes" ]; then
    echo "$parent has $free_kib KiB and $free_inodes inodes free; the tree wants" \
        "$need_kib KiB and $need_inodes inodes" >&2
    exit 1
fi

scratch=$(mktemp -d "$parent/torvenil-million-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

echo "generating the tree (SCALE $scale)..."
counts=$("$gen" "$scratch/tree" "$scale")

start_torvenil() { (cd "$scratch/tree/work" && printf 'exit\r' | "$TORVENIL" --drive "C=$scratch/tree" >/dev/null); }
run_du() { du -sb "$scratch/tree/WINDOWS" >/dev/null; }

screen=$(cd "$scratch/tree/work" && printf 'exit\r' | "$TORVENIL" --drive "C=$scratch/tree" | tr -d '\r')
if ! grep -q "System size" <<<"$screen"; then
    echo "torvenil did not report the system size; its screen ended:" >&2
    tail -5 <<<"$screen" >&2
    exit 1
fi
piped=$(cd "$scratch/tree/work" && printf 'exit\r' | "$TORVENIL" --drive "C=$scratch/tree" | wc -c)
run_du
t_torvenil=() t_du=()
for ((i = 0; i < runs; i++)); do
    t_torvenil+=("$(elapsed_ms start_torvenil)")
    t_du+=("$(elapsed_ms run_du)")
done
(cd "$scratch/tree/work" && printf 'exit\r' | /usr/bin/time -f %M -o "$scratch/rss" \
    "$TORVENIL" --drive "C=$scratch/tree" >/dev/null)
m_torvenil=$(printf '%s\n' "${t_torvenil[@]}" | median)
m_du=$(printf '%s\n' "${t_du[@]}" | median)

echo "tree:            $counts"
echo "load:            $(cut -d' ' -f1-3 /proc/loadavg)"
echo "torvenil start:  $(printf '%s\n' "${t_torvenil[@]}" | spread) ms (median of $runs)"
echo "du -sb WINDOWS:  $(printf '%s\n' "${t_du[@]}" | spread) ms"
awk -v a="$m_torvenil" -v b="$m_du" 'BEGIN { printf "ratio:           %.2f (goal <= 0.5)\n", a / b }'
echo "peak memory:     $(cat "$scratch/rss") KiB (goal <= 8192)"
echo "written to pipe: $piped bytes"
echo "removing the tree..."
