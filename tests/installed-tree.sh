#!/usr/bin/env bash
# Installs a build tree under a temporary prefix, moves the installed tree
# elsewhere, and runs it from there as a user would: --version, the manual
# page, readit from a folder without torvenil.txt, --drives.
#
#   tests/installed-tree.sh BUILD_DIR MAKE_SAMPLE
set -euo pipefail
export LC_ALL=C.UTF-8  # character counts, not bytes
build=$1
make_sample=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$work/first" >/dev/null
# The installed tree finds its data relative to itself, so a moved tree works.
mv "$work/first" "$work/moved"
prefix="$work/moved"
program="$prefix/bin/torvenil"

[ -x "$program" ] || fail "no program in bin/"
[ -f "$prefix/share/torvenil/torvenil.txt" ] || fail "no help text in share/torvenil/"
[ -f "$prefix/share/man/man1/torvenil.1" ] || fail "no manual page in share/man/man1/"
version=$("$program" --version)
[ "$version" = "torvenil 0.76" ] || fail "--version printed '$version'"

# The manual page renders without warnings and holds its sections.
page=$(MAN_DISABLE_SECCOMP=1 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/torvenil.1" \
    2>"$work/man-warnings")
[ -s "$work/man-warnings" ] && fail "man warns: $(cat "$work/man-warnings")"
for section in NAME SYNOPSIS OPTIONS "DRIVES AND IMAGES" COMMANDS FILES "EXIT STATUS" EXAMPLES; do
    grep -qx "$section" <<<"$page" || fail "manual page lacks the section $section"
done
for option in --drive --cdrom --heap --drives --help --version; do
    grep -q -- "$option" <<<"$page" || fail "manual page does not mention $option"
done
while IFS= read -r line; do
    [ "${#line}" -le 80 ] || fail "manual page line wider than 80 columns: $line"
done <<<"$page"

# readit from a folder that holds no torvenil.txt shows the installed copy;
# a torvenil.txt in the working folder still comes first.
"$make_sample" "$work/sample" >/dev/null
mkdir "$work/empty"
# readit pauses after every 23 lines; each pause takes one Enter.
pauses=$(($(wc -l <"$prefix/share/torvenil/torvenil.txt") / 23))
keys="readit"$'\r'
for ((i = 0; i < pauses; i++)); do keys+=$'\r'; done
keys+="exit"$'\r'
screen=$(cd "$work/empty" && printf '%s' "$keys" | "$program" --drive "C=$work/sample/C")
grep -q '^ Torvenil 0.76 - maintenance shell for Windows 95, 98 and ME' <<<"${screen//$'\r'/}" ||
    fail "readit did not show the installed help: $screen"
grep -q "Can't find torvenil.txt" <<<"$screen" && fail "readit could not find the installed help"
printf 'local help\r\n' >"$work/empty/torvenil.txt"
screen=$(cd "$work/empty" && printf 'readit\rexit\r' | "$program" --drive "C=$work/sample/C")
grep -q '^ local help' <<<"${screen//$'\r'/}" || fail "readit did not prefer the working copy"
grep -q 'maintenance shell' <<<"$screen" && fail "readit showed the installed copy over the working one"

# --drives names the folder and exits without starting the shell.
drives=$(cd "$work/empty" && "$program" --drives --drive "C=$work/sample/C" </dev/null)
[ "$(head -1 <<<"$drives")" = "C: host folder $work/sample/C" ] || fail "--drives printed: $drives"

[ "$failures" -eq 0 ] || exit 1
echo "installed tree: all checks passed"
