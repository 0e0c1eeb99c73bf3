#!/usr/bin/env bash
# tools/check-layers.sh on small made-up trees: each case is a git
# repository of a few sources with the includes given, and the script must
# print exactly the expected lines and exit 0 when it prints none, 1 when it
# prints any.
#
#   tests/check-layers.sh SCRIPT
set -uo pipefail
script=$1
# shellcheck source=support/ScriptFixture.sh
. "$(dirname "$0")/support/ScriptFixture.sh"

# Makes the repository $work/$1 from the sources given as "PATH INCLUDE..."
# lines on stdin, runs the script in it and compares its output with the
# lines in $2 (empty: none).
check() {
    local name=$1 expected=$2 repo=$work/$1 path includes inc
    mkdir -p "$repo/tools"
    cp "$script" "$repo/tools/check-layers.sh"
    while read -r path includes; do
        [ -n "$path" ] || continue
        mkdir -p "$repo/$(dirname "$path")"
        : >"$repo/$path"
        for inc in $includes; do echo "#include \"$inc\"" >>"$repo/$path"; done
    done
    git -C "$repo" init -q && git -C "$repo" add -A
    local out rc
    out=$(cd "$repo" && tools/check-layers.sh 2>&1)
    rc=$?
    [ "$out" = "$expected" ] || fail "$name: printed
$out
instead of
$expected"
    local want=0
    [ -n "$expected" ] && want=1
    [ "$rc" -eq "$want" ] || fail "$name: exit code $rc, not $want"
}

# The rooms as they should be: each includes only rooms below it, the
# drive openers reach into the drives, fat/ into image/, tests anywhere.
check layered "" <<'EOF'
platform/base/Volume.h
platform/names/CodePage.h
platform/console/Console.cpp platform/base/Volume.h platform/names/CodePage.h
platform/files/Files.cpp platform/base/Volume.h platform/console/Console.h
platform/host/HostVolume.cpp platform/base/Volume.h platform/names/CodePage.h
platform/image/Disk.h platform/base/Volume.h
platform/fat/FatFs.cpp platform/image/Disk.h platform/base/Volume.h
platform/Machine.cpp platform/host/HostVolume.h platform/files/Files.h
platform/ImageVolume.cpp platform/fat/FatVolume.h platform/image/ImageFile.h
platform/files/Search_test.cpp platform/host/HostDirectory.h platform/Machine.h
common/State.h platform/files/Files.h
shell/Shell.cpp common/State.h discovery/TreeWalk.h platform/console/Console.h
EOF

check pair "check-layers: platform/base/ and platform/files/ include each other (platform/base/Clock.h includes platform/files/Files.h; platform/files/Files.cpp includes platform/base/Clock.h)" <<'EOF'
platform/base/Clock.h platform/files/Files.h
platform/files/Files.cpp platform/base/Clock.h
EOF

check longer-cycle "check-layers: folder cycle platform/base -> platform/names -> platform/console -> platform/base (platform/base/Clock.h includes platform/names/CodePage.h)" <<'EOF'
platform/base/Clock.h platform/names/CodePage.h
platform/names/CodePage.cpp platform/console/Console.h
platform/console/Console.cpp platform/base/Clock.h
EOF

# The top of platform/ counts as a folder too: a room that includes it
# while it includes the room closes a cycle.
check top-and-room "check-layers: platform/console/ and platform/ include each other (platform/console/Console.cpp includes platform/Program.h; platform/Machine.cpp includes platform/console/Console.h)" <<'EOF'
platform/Machine.cpp platform/console/Console.h
platform/console/Console.cpp platform/Program.h
EOF

check reach "check-layers: platform/Unreached.cpp reaches into platform/image/ (platform/image/ImageFile.h)
check-layers: platform/files/Search.cpp reaches into platform/host/ (platform/host/HostVolume.h)
check-layers: platform/host/HostVolume.cpp reaches into platform/fat/ (platform/fat/FatFs.h)
check-layers: platform/image/Disk.cpp reaches into platform/fat/ (platform/fat/FatFs.h)" <<'EOF'
platform/files/Search.cpp platform/host/HostVolume.h
platform/host/HostVolume.cpp platform/fat/FatFs.h
platform/image/Disk.cpp platform/fat/FatFs.h
platform/Unreached.cpp platform/image/ImageFile.h
EOF

# shell/ is the top layer like any other: no folder below may include it.
check upward "check-layers: common/State.h includes shell/Settings.h from a higher layer
check-layers: discovery/TreeWalk.cpp includes folders/Remove.h from a higher layer
check-layers: platform/console/Console.cpp includes common/State.h from a higher layer" <<'EOF'
common/State.h shell/Settings.h
discovery/TreeWalk.cpp folders/Remove.h common/State.h
platform/console/Console.cpp common/State.h
EOF

finish
echo "check-layers: every case passed"
