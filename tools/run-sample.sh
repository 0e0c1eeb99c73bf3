#!/usr/bin/env bash
# Builds Torvenil and starts it on a fresh copy of the bundled sample installation:
# as a host directory, or with --image as a FAT32 disk image of the same tree.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target torvenil make_sample >/dev/null
if [ "${1:-}" = "--image" ]; then
    shift
    tools/make-sample-image.sh "$PWD/build/sample-image" >/dev/null
    cd build/sample-image/work
    exec ../../release/torvenil --drive C=../sample.img "$@"
fi
rm -rf build/sample
build/release/make_sample build/sample
cd build/sample/work
exec ../../release/torvenil --drive C=../C "$@"
