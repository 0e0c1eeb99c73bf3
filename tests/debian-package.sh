#!/usr/bin/env bash
# Builds the Debian package with CPack from a fresh release build as the
# README does, checks it with lintian (no error or warning tag), installs it
# with dpkg, runs the installed program, and removes the package again,
# checking that nothing of it is left. Needs root and dpkg; exits 77 (skipped)
# without them, or when a torvenil package is installed already.
#
#   tests/debian-package.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
skip() {
    echo "SKIPPED: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
for tool in dpkg dpkg-deb dpkg-shlibdeps cpack lintian; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
if dpkg-query -W -f='${Status}' torvenil 2>/dev/null | grep -q "ok installed"; then
    skip "a torvenil package is installed already; not touching it"
fi
work=$(mktemp -d)
installed=false
# dpkg as root, waiting (up to two minutes) while another dpkg or apt holds
# its lock, as on a machine that installs something at the same time.
dpkgWaiting() {
    local tries=0
    until dpkg "$@" >/dev/null 2>"$work/dpkg.err"; do
        if ! grep -q 'lock' "$work/dpkg.err" || ((++tries > 120)); then
            cat "$work/dpkg.err" >&2
            return 1
        fi
        sleep 1
    done
}
# The package goes again however the script ends, a timeout's signal included.
cleanup() {
    if $installed; then dpkgWaiting -r torvenil 2>/dev/null || true; fi
    installed=false
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

echo "building a release tree for the package"
cmake -S "$source_dir" -B "$work/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
# cpack builds what the package holds by itself, with the build's progress,
# and nothing else: no test program.
(cd "$work/build" && CMAKE_BUILD_PARALLEL_LEVEL=4 cpack -G DEB >"$work/cpack.log") || {
    cat "$work/cpack.log" >&2
    exit 1
}
package=$(ls "$work"/build/torvenil_*.deb)
echo "built $(basename "$package")"
grep -q 'Built target torvenil$' "$work/cpack.log" || fail "cpack showed no build progress"
[ ! -e "$work/build/torvenil_tests" ] || fail "cpack built the tests too"
cmake --build "$work/build" --target make_sample -j4 >/dev/null

# lintian fails on any error or warning tag; information tags are not faults
# of the package.
# lintian leaves a cache file in the temporary folder; it goes with ours.
mkdir -p "$work/lintian-tmp"
if ! TMPDIR=$work/lintian-tmp lintian --fail-on error,warning "$package" >"$work/lintian.log" 2>&1; then
    cat "$work/lintian.log" >&2
    fail "lintian reports error or warning tags (above)"
elif grep -E '^[EW]: ' "$work/lintian.log" >&2; then
    fail "lintian reports error or warning tags (above)"
fi

# Library dependencies come from dpkg-shlibdeps: at least the C library (the
# C++ runtime is linked into the program).
depends=$(dpkg-deb -f "$package" Depends)
grep -q libc6 <<<"$depends" || fail "Depends lacks libc6: '$depends'"
contents=$(dpkg-deb -c "$package")
for file in ./usr/bin/torvenil ./usr/share/torvenil/torvenil.txt ./usr/share/man/man1/torvenil.1.gz \
    ./usr/share/doc/torvenil/copyright ./usr/share/doc/torvenil/changelog.gz \
    ./usr/share/bash-completion/completions/torvenil; do
    grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done

dpkgWaiting -i "$package"
installed=true
[ "$(command -v torvenil)" = /usr/bin/torvenil ] || fail "torvenil is not /usr/bin/torvenil"
# bash-completion loads the completion by the command's name from here.
bash -c 'source /usr/share/bash-completion/completions/torvenil && complete -p torvenil' \
    >/dev/null || fail "the bash completion does not load"
version=$(torvenil --version)
[ "$version" = "torvenil 0.76" ] || fail "--version printed '$version'"
# Minimal images tell dpkg to leave manual pages out (path-exclude); the
# page is then rightly missing.
if grep -qs '^path-exclude=/usr/share/man/' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; then
    echo "dpkg leaves manual pages out on this machine: man -w not tried"
else
    MAN_DISABLE_SECCOMP=1 man -w torvenil >/dev/null 2>&1 || fail "man does not find the page"
fi

# A short session from a folder without torvenil.txt: readit shows the
# installed help, exit ends it with code 0.
"$work/build/make_sample" "$work/sample" >/dev/null
mkdir "$work/session"
pauses=$(($(wc -l </usr/share/torvenil/torvenil.txt) / 23))
keys="readit"$'\r'
for ((i = 0; i < pauses; i++)); do keys+=$'\r'; done
keys+="exit"$'\r'
status=0
screen=$(cd "$work/session" && printf '%s' "$keys" | torvenil --drive "C=$work/sample/C") || status=$?
[ "$status" -eq 0 ] || fail "the session ended with code $status"
grep -q '^ Torvenil 0.76 - maintenance shell' <<<"${screen//$'\r'/}" ||
    fail "readit did not show the installed help: $screen"
[ -f "$work/session/torvenil.os" ] || fail "the session left no torvenil.os"

dpkgWaiting -r torvenil
installed=false
dpkg-query -W -f='${Status}' torvenil 2>/dev/null | grep -q "ok installed" &&
    fail "the package is still installed"
for path in /usr/bin/torvenil /usr/share/torvenil /usr/share/man/man1/torvenil.1.gz \
    /usr/share/doc/torvenil /usr/share/bash-completion/completions/torvenil; do
    [ ! -e "$path" ] || fail "$path is left after dpkg -r"
done

[ "$failures" -eq 0 ] || exit 1
echo "Debian package: built, installed, ran and removed cleanly"
