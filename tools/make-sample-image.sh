#!/bin/sh
# Builds the bundled sample installation as a FAT32 disk image.
#
#   tools/make-sample-image.sh [DIR]      default build/sample-image
#
# Writes DIR/sample.img (a bare FAT32 volume labelled WIN98SAMPLE holding the
# tree that make_sample writes as drive C, with its long names, time stamps
# and DOS attributes) and DIR/work (the working directory of a sample run).
# Start Torvenil on it with:
#
#   cd DIR/work && torvenil --drive C=../sample.img
#
# Needs mkfs.fat (dosfstools) and mcopy, mmd, mattrib (mtools); getfattr
# (attr) carries the attributes over, without it every file is archive-only.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/build/sample-image"}
export PATH="$PATH:/sbin:/usr/sbin" MTOOLS_SKIP_CHECK=1 LC_ALL=C
for tool in mkfs.fat mcopy mmd mattrib; do
    command -v "$tool" >/dev/null || { echo "make-sample-image: $tool is not installed" >&2; exit 2; }
done

cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/release" --target torvenil make_sample -j8 >/dev/null
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
"$root/build/release/make_sample" "$tree"

mkdir -p "$out"
out=$(cd "$out" && pwd)  # the copy below runs from inside the tree
image="$out/sample.img"
rm -rf "$image" "$out/work"
cp -R "$tree/work" "$out/work"
# FAT32 needs 65525 clusters at least: 64 MiB of 512-byte clusters.
mkfs.fat -C -F 32 -s 1 -n WIN98SAMPLE -i 19980625 "$image" 65536 >/dev/null

# Entries go in one by one, sorted, so that the on-disk order of every
# directory is the order of its names.
attributes() {
    command -v getfattr >/dev/null || return 0
    value=$(getfattr --only-values -n user.DOSATTRIB "$1" 2>/dev/null | tr -d '\000') || return 0
    case "$value" in 0x* | 0X*) ;; *) return 0 ;; esac
    bits=$((value))
    flags=""
    [ $((bits & 1)) -ne 0 ] && flags="$flags +r"
    [ $((bits & 2)) -ne 0 ] && flags="$flags +h"
    [ $((bits & 4)) -ne 0 ] && flags="$flags +s"
    [ $((bits & 32)) -eq 0 ] && flags="$flags -a"
    [ -n "$flags" ] && mattrib -i "$image" $flags "::/$2"
    return 0
}
cd "$tree/C"
find . -mindepth 1 | sed 's|^\./||' | sort -f | while IFS= read -r path; do
    if [ -d "$path" ]; then
        mmd -i "$image" "::/$path"
    else
        mcopy -m -i "$image" "$path" "::/$path"
    fi
    attributes "$path" "$path"
done
echo "$image"
