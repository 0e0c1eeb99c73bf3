#!/usr/bin/env bash
# Runs the fuzz targets (fuzz/*_fuzz.cpp) under libFuzzer with ASan and UBSan.
#
#   tools/fuzz.sh [SECONDS]     search: every target SECONDS each (default 60)
#   tools/fuzz.sh --replay      every target once over its seeds and
#                               regression inputs, no new search (the test
#                               command runs this)
#
# FUZZ_JOBS=N runs N workers per target (default 1); FUZZ_TARGETS="a b"
# picks targets. The build lives in build/fuzz; a search grows its corpus in
# build/fuzz/corpus/TARGET (seeded from fuzz/corpus/TARGET) and writes what it
# finds to build/fuzz/findings/TARGET. Prints runs and findings (inputs this
# search saved there) per target; exit status 0: nothing found.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
mode=search
seconds=60
case "${1:-}" in
    --replay) mode=replay ;;
    "") ;;
    *) seconds=$1 ;;
esac
jobs=${FUZZ_JOBS:-1}
all="image_session_fuzz stored_files_fuzz parsed_files_fuzz typed_line_fuzz image_reader_fuzz"
targets=${FUZZ_TARGETS:-$all}
# The scratch trees of the targets see many small writes: memory is quicker.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm

command -v clang++ >/dev/null || { echo "fuzz: clang++ is not installed" >&2; exit 2; }
cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTORVENIL_FUZZ=ON >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" --target $targets -j"$(nproc)" >/dev/null

# The seed folder of a target: the image reader shares the image seeds.
seeds() {
    local name=${1%_fuzz}
    [ "$name" = image_reader ] && name=image_session
    echo "$root/fuzz/corpus/$name"
}

# The dictionary option of a target, when it has one.
dictionary() {
    local name=${1%_fuzz}
    [ "$name" = image_reader ] && name=image_session
    [ -f "$root/fuzz/dict/$name.dict" ] && echo "-dict=$root/fuzz/dict/$name.dict"
    return 0
}

status=0
for target in $targets; do
    binary="$build/$target"
    if [ "$mode" = replay ]; then
        if "$binary" -runs=0 -timeout=60 -rss_limit_mb=2048 "$(seeds "$target")" \
            >"$build/$target.replay.log" 2>&1; then
            inputs=$(ls "$(seeds "$target")" | wc -l)
            echo "$target: $inputs inputs replayed, 0 findings"
        else
            echo "$target: FINDING on replay, see $build/$target.replay.log"
            grep -a -m3 -E "FINDING|ERROR|runtime error|work budget" "$build/$target.replay.log" || true
            status=1
        fi
        continue
    fi
    corpus="$build/corpus/${target%_fuzz}"
    found="$build/findings/${target%_fuzz}"
    mkdir -p "$corpus" "$found"
    log="$build/$target.log"
    stamp="$build/$target.started"
    touch "$stamp"
    # shellcheck disable=SC2046
    nice -n 10 "$binary" -fork="$jobs" -ignore_crashes=1 -max_total_time="$seconds" \
        -timeout=20 -rss_limit_mb=2048 -max_len=262144 $(dictionary "$target") \
        -artifact_prefix="$found/" "$corpus" "$(seeds "$target")" >"$log" 2>&1 || true
    last=$(grep -a -E '^#[0-9]+: ' "$log" | tail -1)
    runs=$(echo "$last" | sed -E 's/^#([0-9]+):.*/\1/')
    counts=$(echo "$last" | sed -E 's|.*oom/timeout/crash: ([0-9/]+).*|\1|')
    findings=$(find "$found" -type f -newer "$stamp" | wc -l)
    echo "$target: ${runs:-0} runs, $findings findings (oom/timeout/crash ${counts:-0/0/0})"
    [ "$findings" -eq 0 ] || status=1
done
exit $status
