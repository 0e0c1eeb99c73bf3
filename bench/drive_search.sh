#!/usr/bin/env bash
# First start: the search of a drive for Windows installations, on a large
# real tree that holds none (so every folder is walked), against `find` of
# the same tree. The drive is SEARCH_ROOT (default /usr); the working
# directory holds no system list, so the program searches, says " Windows not
# found!" and ends. Each figure is the median of RUNS alternating runs, warm;
# the script prints the ratio (target: 1.5 or less) and the peak memory.
#
# Usage: bench/drive_search.sh      (RUNS=7 SEARCH_ROOT=/usr BUILD_DIR=build/release
#                                    TORVENIL=another binary to time)
set -euo pipefail
. "$(dirname "$0")/common.sh"

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build/release}
runs=${RUNS:-7}
root=${SEARCH_ROOT:-/usr}
release_torvenil "$repo" "$build"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvenil-search-XXXXXX")
trap 'rm -rf "$scratch"' EXIT


search_once() {
    rm -f "$scratch/torvenil.os"
    (cd "$scratch" && /usr/bin/time -f %M -o "$scratch/rss" "$TORVENIL" --drive "C=$root" \
        </dev/null >"$scratch/screen")
}
find_once() { find "$root" >/dev/null; }

search_once
if ! tr -d '\r' <"$scratch/screen" | grep -q "Windows not found!"; then
    echo "the search did not end with \"Windows not found!\"; its screen was:" >&2
    tr -d '\r' <"$scratch/screen" | tail -5 >&2
    exit 1
fi
find_once
t_search=() t_find=()
for ((i = 0; i < runs; i++)); do
    t_search+=("$(elapsed_ms search_once)")
    t_find+=("$(elapsed_ms find_once)")
done
m_search=$(printf '%s\n' "${t_search[@]}" | median)
m_find=$(printf '%s\n' "${t_find[@]}" | median)
entries=$(find "$root" | wc -l)
echo "tree:          $root, $entries entries"
echo "drive search:  $m_search ms (median of $runs), peak $(cat "$scratch/rss") KiB"
echo "find:          $m_find ms"
awk -v a="$m_search" -v b="$m_find" 'BEGIN { printf "ratio:         %.2f (target <= 1.5)\n", a / b }'
