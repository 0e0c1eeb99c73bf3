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
# shellcheck source=support/ScriptFixture.sh
. "$(dirname "$0")/support/ScriptFixture.sh"

cmake --install "$build" --prefix "$work/first" >/dev/null
# The installed tree finds its data relative to itself, so a moved tree works.
mv "$work/first" "$work/moved"
prefix="$work/moved"
program="$prefix/bin/torvenil"

[ -x "$program" ] || fail "no program in bin/"
[ -f "$prefix/share/torvenil/torvenil.txt" ] || fail "no help text in share/torvenil/"
[ -f "$prefix/share/man/man1/torvenil.1.gz" ] || fail "no manual page in share/man/man1/"
[ -f "$prefix/share/bash-completion/completions/torvenil" ] ||
    fail "no bash completion in share/bash-completion/completions/"
version=$("$program" --version)
[ "$version" = "torvenil 0.76" ] || fail "--version printed '$version'"

# The manual page renders without warnings and holds its sections.
page=$(MAN_DISABLE_SECCOMP=1 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/torvenil.1.gz" \
    2>"$work/man-warnings")
[ -s "$work/man-warnings" ] && fail "man warns: $(cat "$work/man-warnings")"
for section in NAME SYNOPSIS OPTIONS "DRIVES AND IMAGES" COMMANDS SCRIPTING FILES "EXIT STATUS" \
    EXAMPLES; do
    grep -qx "$section" <<<"$page" || fail "manual page lacks the section $section"
done
for option in --drive --cdrom --heap --drives --help --version -h -V; do
    grep -q -- "$option" <<<"$page" || fail "manual page does not mention $option"
done
while IFS= read -r line; do
    [ "${#line}" -le 80 ] || fail "manual page line wider than 80 columns: $line"
done <<<"$page"

# The scripting example of the manual page, run as printed on a folder of
# images: one with the sample installation, one FAT volume without Windows,
# one that is no FAT volume at all.
export PATH="$PATH:/sbin:/usr/sbin"
if command -v mkfs.fat >/dev/null && command -v mcopy >/dev/null; then
    mkdir "$work/images" "$work/example"
    "$make_sample" "$work/example-sample" >/dev/null
    mkfs.fat -C "$work/images/win98.img" 16384 >/dev/null
    MTOOLS_SKIP_CHECK=1 mcopy -s -i "$work/images/win98.img" "$work/example-sample/C/"* ::/
    mkfs.fat -C "$work/images/empty.img" 4096 >/dev/null
    head -c 1048576 /dev/zero >"$work/images/blank.img"
    sed -n '/^ *for image in/,/^ *done$/p' <<<"$page" |
        sed "s#/srv/images#$work/images#" >"$work/example.sh"
    [ -s "$work/example.sh" ] || fail "the manual page holds no scripting example"
    sed -n '/^for image in/,/^done$/p' "$prefix/share/doc/torvenil/README.md" >"$work/readme-example.sh"
    sed 's/^ *//' "$work/example.sh" | sed "s#$work/images#/srv/images#" >"$work/page-example.sh"
    diff <(sed 's/^ *//' "$work/readme-example.sh") "$work/page-example.sh" >/dev/null ||
        fail "the README's scripting example is not the manual page's"
    report=$(cd "$work/example" && PATH="$prefix/bin:$PATH" sh "$work/example.sh" 2>/dev/null)
    [ "$report" = "$work/images/blank.img: exit status 2
$work/images/empty.img: no Windows found" ] || fail "the scripting example reported: $report"
    grep -q 'Removed junk data' "$work/example/care/win98.img/transcript.txt" ||
        fail "the scripting example did not clear the junk of win98.img"
else
    echo "mkfs.fat or mcopy missing: the scripting example not run"
fi

# Every document the installed README and documents link to is installed,
# at the place the link names.
docs="$prefix/share/doc/torvenil"
[ -f "$docs/README.md" ] || fail "no README.md in share/doc/torvenil/"
for doc in "$docs"/README.md "$docs"/docs/*.md; do
    while IFS= read -r target; do
        case $target in http://* | https://* | mailto:*) continue ;; esac
        [ -e "$(dirname "$doc")/${target%%#*}" ] ||
            fail "${doc#"$docs"/} links to $target, which is not installed"
    done < <(grep -o '](\([^)]*\))' "$doc" | sed 's/^](\(.*\))$/\1/')
done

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

finish
echo "installed tree: all checks passed"
