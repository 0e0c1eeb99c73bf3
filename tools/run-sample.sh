#!/usr/bin/env bash
# Builds Torvenil and starts it on the bundled sample installation: as a host
# directory, or with --image as a FAT32 disk image of the same tree.
#
#   tools/run-sample.sh [--image] [--fresh] [TORVENIL OPTIONS...]
#
# The sample is made once and then kept, with whatever the sessions changed
# in it (removed files, the action log, the history); --fresh throws it away
# and makes a new one.
set -euo pipefail
cd "$(dirname "$0")/.."
image=false
fresh=false
while [ $# -gt 0 ]; do
    case "$1" in
        --image) image=true ;;
        --fresh) fresh=true ;;
        *) break ;;
    esac
    shift
done

tools/setup.sh
echo "Building Torvenil in build/release ..."
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
# The build's own progress lines, so that a first build does not look hung;
# compiler errors come on stderr and pass unfiltered.
set +e
cmake --build build/release -j"$(nproc)" --target torvenil make_sample |
    grep --line-buffered -E '^\[ *[0-9]+%\]'
built=${PIPESTATUS[0]}
set -e
[ "$built" -eq 0 ] || { echo "run-sample: the build failed" >&2; exit 1; }

if $image; then
    sample=build/sample-image
    if $fresh || [ ! -f "$sample/sample.img" ]; then
        echo "Making the sample disk image in $sample ..."
        tools/make-sample-image.sh "$PWD/$sample" >/dev/null
    else
        echo "Using the sample disk image kept in $sample (--fresh makes a new one)."
    fi
    drive=../sample.img
else
    sample=build/sample
    if $fresh || [ ! -d "$sample/C" ]; then
        echo "Making the sample installation in $sample ..."
        rm -rf "$sample"
        build/release/make_sample "$sample"
    else
        echo "Using the sample installation kept in $sample (--fresh makes a new one)."
    fi
    drive=../C
fi

again="tools/run-sample.sh"
if $image; then again="$again --image"; fi
echo "Starting: cd $sample/work && ../../release/torvenil --drive C=$drive $*"
status=0
(cd "$sample/work" && ../../release/torvenil --drive "C=$drive" "$@") || status=$?
echo "To start the same sample again: $again (or $again --fresh for a new copy)"
exit "$status"
