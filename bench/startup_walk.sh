#!/usr/bin/env bash
# Start-up walk benchmark.
#
# Generates a large Windows-like tree (about 100,000 files in 5,000 folders,
# with a wide, a deep and a many-folder spot), then times torvenil from start
# to its first prompt and out again (input "exit\r", stdin and stdout not a
# terminal, release build) against `du -sb` over the same Windows directory.
# Both run warm (one untimed run first); each figure is the median of RUNS.
# Peak memory is measured on this tree and on one three times its size, to
# show that it does not grow with the number of files.
#
# Usage: bench/startup_walk.sh            (RUNS=7 BUILD_DIR=build/release)
set -euo pipefail
. "$(dirname "$0")/common.sh"

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build/release}
runs=${RUNS:-7}

echo "building (release)..."
if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORVENIL_BENCH=ON &&
       cmake --build "$build" -j6 --target torvenil walk_tree_gen; } >"${TMPDIR:-/tmp}/torvenil-walk-build.log" 2>&1; then
    cat "${TMPDIR:-/tmp}/torvenil-walk-build.log" >&2
    exit 1
fi
torvenil=${TORVENIL:-$build/torvenil}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvenil-walk-XXXXXX")
trap 'rm -rf "$scratch"' EXIT


# One start-up of torvenil on the tree at $1, up to the prompt and out.
start_torvenil() {
    (cd "$1/work" && printf 'exit\r' | "$torvenil" --drive "C=$1" >/dev/null)
}

run_du() { du -sb "$1/WINDOWS" >/dev/null; }

# The same two pinned to CPUs 0 and 1: the serial cost per entry must beat
# du's, so that two CPUs are enough.
start_torvenil_2cpu() {
    (cd "$1/work" && printf 'exit\r' | taskset -c 0,1 "$torvenil" --drive "C=$1" >/dev/null)
}
run_du_2cpu() { taskset -c 0,1 du -sb "$1/WINDOWS" >/dev/null; }

# Median milliseconds of RUNS timed runs of "$@", after one warming run.
timed() {
    "$@"
    for ((i = 0; i < runs; i++)); do elapsed_ms "$@"; done | median
}

peak_kib() {
    (cd "$1/work" && printf 'exit\r' | /usr/bin/time -f %M -o "$scratch/rss" \
        "$torvenil" --drive "C=$1" >/dev/null)
    cat "$scratch/rss"
}

echo "generating trees..."
small_counts=$("$build/walk_tree_gen" "$scratch/small" 1)
large_counts=$("$build/walk_tree_gen" "$scratch/large" 3)

# The start-up must reach the prompt: check the report before timing it.
screen=$(cd "$scratch/small/work" && printf 'exit\r' | "$torvenil" --drive "C=$scratch/small" | tr -d '\r')
if ! grep -q "System size" <<<"$screen"; then
    echo "torvenil did not report the system size; its screen was:" >&2
    echo "$screen" >&2
    exit 1
fi

t_torvenil=$(timed start_torvenil "$scratch/small")
t_du=$(timed run_du "$scratch/small")
t_torvenil2=$(timed start_torvenil_2cpu "$scratch/small")
t_du2=$(timed run_du_2cpu "$scratch/small")
rss_small=$(peak_kib "$scratch/small")
rss_large=$(peak_kib "$scratch/large")

echo "tree:            $small_counts (large: $large_counts)"
echo "torvenil start:  ${t_torvenil} ms (median of $runs)"
echo "du -sb WINDOWS:  ${t_du} ms (median of $runs)"
awk -v a="$t_torvenil" -v b="$t_du" 'BEGIN { printf "ratio:           %.2f (target <= 0.50)\n", a / b }'
echo "2 CPUs: torvenil ${t_torvenil2} ms, du -sb ${t_du2} ms"
awk -v a="$t_torvenil2" -v b="$t_du2" 'BEGIN { printf "ratio on 2 CPUs: %.2f (target <= 1.00)\n", a / b }'
echo "peak memory:     ${rss_small} KiB; on the large tree ${rss_large} KiB"
