#!/usr/bin/env bash
# Fails when a C++ source differs from what clang-format makes of it.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: clang-format not installed, skipped"; exit 0; }
drift=$(git ls-files '*.cpp' '*.h' | while read -r f; do
    clang-format --style=file "$f" | cmp -s - "$f" || echo "$f"
done)
if [ -n "$drift" ]; then
    echo "Not formatted (run clang-format -i on them):"
    echo "$drift"
    exit 1
fi
