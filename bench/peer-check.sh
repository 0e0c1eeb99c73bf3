#!/bin/bash
# The peer check (tests/PeerCheck_test.cpp) on large shapes: every disk of
# its set with FILES more files in one folder (default 20,000), so that long
# folders, long FAT chains and many directory clusters are read by Torvenil
# and by mtools, fsck.fat and sfdisk alike, and compared entry by entry.
#
#   bench/peer-check.sh [FILES]
#
# Builds the release tree's test program; prints each disk's agreed entries
# and bytes and the time it took. A mismatch fails the run and names the
# entry with both views.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
files=${1:-20000}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j6 --target torvenil_tests >/dev/null
scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvenil-peer-check-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
status=0
TMPDIR=$scratch TORVENIL_PEER_FILES=$files "$build/torvenil_tests" \
    --gtest_filter='Disks/PeerCheck.*:PeerCheck.*' >"$scratch/log" 2>&1 || status=$?
grep -E '^\[ (peers|      OK|  FAILED) ' "$scratch/log" || true
[ "$status" -eq 0 ] || { { grep -B2 -A8 'Failure' "$scratch/log" || true; } | head -100; exit "$status"; }
