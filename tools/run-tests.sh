#!/usr/bin/env bash
# Builds Torvenil with the address and undefined-behaviour sanitizers and runs every test, then
# replays every fuzz target over its seeds and regression inputs (no new search).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/check-format.sh
tools/check-layers.sh
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$(nproc)"
tools/tidy.sh build/asan
ctest --preset asan -j"$(nproc)"
tools/fuzz.sh --replay
