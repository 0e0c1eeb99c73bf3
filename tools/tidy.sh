#!/usr/bin/env bash
# Runs clang-tidy (the checks of .clang-tidy, every warning an error) over
# the program's own sources: the library, main.cpp with its options, the
# sample generator and the project headers they include. Tests and fuzz
# targets are left out (test macros expand to much that the checks are not
# meant for).
# Needs the compile commands of a configured build (the asan one by default).
# Those are GCC's, and with -Werror a GCC-only option (-Wno-restrict) would
# stop clang's front end, so clang is told to pass over options it lacks.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/asan}
command -v clang-tidy >/dev/null || { echo "tidy: clang-tidy not installed, skipped"; exit 0; }
[ -f "$build/compile_commands.json" ] || { echo "tidy: no $build/compile_commands.json (configure first)"; exit 1; }
root=$(pwd)
headers="^$root/((platform|common|shell|discovery|inspect|folders|desktop)/|Arguments\.h$)"
git ls-files '*.cpp' | grep -Ev '_test\.cpp$|_fuzz\.cpp$|^(tests|bench)/' |
    xargs -P "$(nproc)" -n 4 clang-tidy -p "$build" --quiet --warnings-as-errors='*' \
        --extra-arg=-Wno-unknown-warning-option \
        --header-filter="$headers" 2> >(grep -v '^[0-9]* warnings\? generated\.$' >&2) ||
    { echo "tidy: clang-tidy found something (see above)"; exit 1; }
