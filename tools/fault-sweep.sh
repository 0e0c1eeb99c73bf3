#!/usr/bin/env bash
# The fault sweep: every writing command of the shell run again and again,
# each time with one system call failing (strace's error injection: EIO at
# the Nth pwrite64, write, rename, unlink, fsync or fdatasync of the run),
# on a host directory and on FAT12, FAT16 and FAT32 images; then a kill
# sweep (SIGKILL at successive requests to the image server) on a qcow2
# image. After every run it asks whether every byte is still somewhere a
# user can find it: each file of the tree in its folder or in its kept copy,
# a file that a command deletes by design whole or gone, every other file
# unchanged, and fsck.fat -n (and qemu-img check) finding at most lost
# clusters. It prints the figures at the end and exits 1 when anything was
# lost.
#
#   tools/fault-sweep.sh [PROGRAM]      # default: the release build, else debug, else asan
#
# Needs strace, mtools, dosfstools and qemu-utils; ptrace must be allowed
# (it is not part of the test suite for that reason). SWEEP_STRIDE=n tries
# only every nth call of each kind; SWEEP_KILL_POINTS caps the kill sweep;
# SWEEP_DRIVES (none: only the kill sweep), SWEEP_COMMANDS and SWEEP_KILLS=0
# narrow it down; SWEEP_JOBS runs that many at once (4).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-}
if [[ -z $program ]]; then
    for build in release debug asan; do
        if [[ -x $here/build/$build/torvenil ]]; then
            program=$here/build/$build/torvenil
            break
        fi
    done
fi
[[ -n $program && -x $program ]] || {
    echo "fault-sweep: no torvenil program (build one, or name it)" >&2
    exit 2
}
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
for tool in strace mkfs.fat fsck.fat mcopy mmd mattrib qemu-img sha256sum; do
    command -v "$tool" >/dev/null || {
        echo "fault-sweep: $tool is missing" >&2
        exit 2
    }
done
export ASAN_OPTIONS=detect_leaks=0 # LeakSanitizer cannot run under ptrace
export LC_ALL=C.UTF-8
# A run that failed leaves a FAT16 or FAT32 volume marked as not shut down
# cleanly, as it must; mtools then refuses to read it at all. The sweep reads
# the files as they are, mark or no mark (fsck.fat still sees the mark).
export MTOOLS_SKIP_CHECK=1
stride=${SWEEP_STRIDE:-1}
killPoints=${SWEEP_KILL_POINTS:-400}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# --- the tree every run starts from ---------------------------------------

# Files as lower-case paths below the drive root, with their bytes made
# here; attribute bytes beside them.
src=$scratch/src
mkdir -p "$src"
makeFile() { # makeFile PATH SIZE SEED
    mkdir -p "$src/$(dirname "$1")"
    head -c "$2" <(yes "$3 $1" | tr -d '\n') >"$src/$1"
}
makeFile "windows/win.com" 400 a
printf '[windows]\r\nload=\r\n[Desktop]\r\nWallpaper=C:\\WINDOWS\\CLOUDS.BMP\r\nTileWallpaper=1\r\nPattern=(None)\r\n' \
    >"$src/windows/win.ini"
makeFile "windows/media/chord.wav" 3000 b
makeFile "windows/media/the microsoft sound.wav" 5000 c
makeFile "windows/media/tada.wav" 700 d
makeFile "windows/temp/junk1.tmp" 1500 e
makeFile "windows/temp/junk2.tmp" 10 f
makeFile "windows/temp/sub/junk3.tmp" 2100 g
makeFile "windows/temp/locked.tmp" 40 h
makeFile "windows/temporary internet files/page.htm" 900 i
makeFile "windows/recent/letter.lnk" 300 j
makeFile "windows/recent/notes.lnk" 260 k
makeFile "windows/history/index.dat" 800 l
makeFile "windows/history/visit1.dat" 120 m
makeFile "windows/history/visit2.dat" 4100 n
makeFile "windows/fonts/arial.ttf" 6000 o
makeFile "sounds/ding.wav" 2500 p
readOnly=("windows/temp/locked.tmp")
mkdir -p "$src/windows/sendto" "$src/windows/command" "$src/windows/cursors"
washed=$scratch/win.ini.washed
printf '[windows]\r\nload=\r\n[Desktop]\r\nWallpaper=(None)\r\nTileWallpaper=1\r\nPattern=(None)\r\n' >"$washed"

# The commands: their keystrokes, the files they move to a kept copy
# (path=kept name), the files they delete by design, the files they add
# (path=source), and whether they wash.
declare -A keys moved targets added washes
keys[remove]='remove/chord.wav/media\nremove/themic~1.wav/media\n'
moved[remove]='windows/media/chord.wav=chord.wav|windows/media/the microsoft sound.wav=themic~1.wav'
keys[undo]='remove/chord.wav/media\nremove/themic~1.wav/media\nundo/22\nundo/21\n'
moved[undo]=${moved[remove]}
keys[add]='add/c:\\sounds\\ding.wav/ding.wav/media\nadd/c:\\sounds\\ding.wav/ding.ttf/fonts\n'
added[add]='windows/media/ding.wav=sounds/ding.wav|windows/fonts/ding.ttf=sounds/ding.wav'
keys[wash]='wash\n'
washes[wash]=1
keys[junk]='remove/junk\n'
targets[junk]='windows/temp/junk1.tmp|windows/temp/junk2.tmp|windows/temp/sub/junk3.tmp|windows/temporary internet files/page.htm'
keys[recent]='remove/recent\n'
targets[recent]='windows/recent/letter.lnk|windows/recent/notes.lnk'
keys[history]='remove/history\n'
targets[history]='windows/history/visit1.dat|windows/history/visit2.dat'
read -r -a commands <<<"${SWEEP_COMMANDS:-remove undo add wash junk recent history}"
read -r -a drives <<<"${SWEEP_DRIVES:-host fat12 fat16 fat32}"

# The kinds of system call failed in turn.
syscalls=(pwrite64 write rename renameat renameat2 unlink unlinkat fsync fdatasync)

# --- drives -----------------------------------------------------------------

# makeImage FILE BITS: a FAT volume of the tree made by mkfs.fat and mcopy.
makeImage() {
    case $2 in
        12) mkfs.fat -C -F 12 -s 4 -n TORVENIL "$1" 4096 >/dev/null ;;
        16) mkfs.fat -C -F 16 -s 4 -n TORVENIL "$1" 32768 >/dev/null ;;
        32) mkfs.fat -C -F 32 -s 1 -n TORVENIL "$1" 40960 >/dev/null ;;
    esac
    (
        cd "$src"
        find . -mindepth 1 -type d | sort | while read -r d; do
            mmd -i "$1" "::/${d#./}"
        done
        find . -type f | sort | while read -r f; do
            mcopy -i "$1" "$f" "::/${f#./}"
        done
    )
    local f
    for f in "${readOnly[@]}"; do mattrib -i "$1" +r "::/$f"; done
}

makeHostTree() { # DIR
    mkdir -p "$1"
    cp -R "$src/." "$1/"
    local f
    for f in "${readOnly[@]}"; do chmod a-w "$1/$f"; done
}

# manifest DIR: "sha  lower-case relative path" for every file, sorted.
manifest() {
    (cd "$1" && find . -type f -print0 | sort -z | xargs -0r sha256sum) |
        sed 's|  \./|  |' | awk '{ sha=$1; $1=""; sub(/^ +/, ""); print sha "  " tolower($0) }'
}

# driveManifest KIND DRIVE OUT: the drive's files as a manifest.
driveManifest() {
    if [[ $1 == host ]]; then
        manifest "$2" >"$3"
    else
        local out=$runDir/extract
        rm -rf "$out"
        mkdir -p "$out"
        mcopy -s -n -m -i "$2" '::/*' "$out/" 2>/dev/null || true
        manifest "$out" >"$3"
        chmod -R u+w "$out"
    fi
}

# --- the check after one run --------------------------------------------------

# Each run appends one line to the results: its class, the files it
# checked, the losses it found, its fsck.fat and qemu-img check findings,
# the unfinished copies of add it left, and the call that failed.
results=$scratch/results.txt
lossLog=$scratch/losses.txt
noteLog=$scratch/notes.txt
: >"$results"
: >"$lossLog"
: >"$noteLog"

# check KIND DRIVE WORK COMMAND CLASS CONTEXT [IMAGE-FINDINGS]: the figures
# of one run into the results.
check() {
    local kind=$1 drive=$2 work=$3 cmd=$4 class=$5 context=$6 imageFindings=${7:-0}
    local checked=0 losses=0 fsckFindings=0 unfinished=0
    local after=$runDir/after.txt kept=$runDir/kept.txt
    driveManifest "$kind" "$drive" "$after"
    manifest "$work" >"$kept"
    declare -A now keptNow
    local sha path
    while read -r sha path; do now[$path]=$sha; done <"$after"
    while read -r sha path; do keptNow[$path]=$sha; done <"$kept"
    declare -A moveTo isTarget
    local entry
    IFS='|' read -r -a list <<<"${moved[$cmd]:-}"
    for entry in "${list[@]}"; do [[ -n $entry ]] && moveTo[${entry%%=*}]=${entry#*=}; done
    IFS='|' read -r -a list <<<"${targets[$cmd]:-}"
    for entry in "${list[@]}"; do [[ -n $entry ]] && isTarget[$entry]=1; done
    local washedSha
    washedSha=$(sha256sum <"$washed" | cut -d' ' -f1)
    while read -r sha path; do
        checked=$((checked + 1))
        local ok=0
        if [[ -n ${moveTo[$path]:-} ]]; then
            [[ ${now[$path]:-} == "$sha" || ${keptNow[${moveTo[$path]}]:-} == "$sha" ]] && ok=1
        elif [[ -n ${isTarget[$path]:-} ]]; then
            [[ -z ${now[$path]:-} || ${now[$path]} == "$sha" ]] && ok=1
        elif [[ $path == windows/win.ini && -n ${washes[$cmd]:-} ]]; then
            [[ ${now[$path]:-} == "$sha" || ${now[$path]:-} == "$washedSha" ||
                ${keptNow[___wash]:-} == "$washedSha" ]] && ok=1
        else
            [[ ${now[$path]:-} == "$sha" ]] && ok=1
        fi
        if ((!ok)); then
            losses=$((losses + 1))
            echo "$context: $path" >>"$lossLog"
        fi
        unset 'now[$path]'
    done <"$scratch/before-$kind.txt"
    # What the drive holds now beyond the tree: only the files add makes.
    # One that a killed add left unfinished is no loss (its source is
    # whole), but it is counted.
    IFS='|' read -r -a list <<<"${added[$cmd]:-}"
    declare -A addedFrom
    for entry in "${list[@]}"; do [[ -n $entry ]] && addedFrom[${entry%%=*}]=${entry#*=}; done
    for path in "${!now[@]}"; do
        local from=${addedFrom[$path]:-}
        if [[ -z $from ]]; then
            losses=$((losses + 1))
            echo "$context: a file that should not be there: $path" >>"$lossLog"
        elif [[ ${now[$path]} != "$(grep "  $from\$" "$scratch/before-$kind.txt" | cut -d' ' -f1)" ]]; then
            unfinished=$((unfinished + 1))
            echo "$context: an unfinished copy of add (the source is whole): $path" >>"$noteLog"
        fi
    done
    if [[ $kind != host ]]; then
        local report status=0
        report=$(fsck.fat -n "$drive" 2>&1) || status=$?
        # What lost clusters bring with them: reclaimed, a free count that
        # is off or marked unknown, FAT copies that differ only there; and
        # the mark of a session that did not end well.
        if ((status > 1)) || sed 's/^ *//' <<<"$report" |
            grep -v -E '^(fsck\.fat |Reclaimed |Free cluster summary|Auto-correcting|Leaving filesystem|FATs differ|Using first FAT|Dirty bit is set|Automatically removing dirty bit|$|.* files, )' |
            grep -q .; then
            fsckFindings=$((fsckFindings + 1))
            {
                echo "$context: fsck.fat"
                sed 's/^/    /' <<<"$report"
            } >>"$lossLog"
        fi
    fi
    echo "${class// /_} $checked $losses $fsckFindings $imageFindings $unfinished $faultCall" >>"$results"
}

# --- the error sweep ------------------------------------------------------------

# prepare KIND: the pristine drive and working folder (with the system list
# a first run writes, so that start-up writes nothing).
prepare() {
    local kind=$1
    local base=$scratch/pristine-$kind
    rm -rf "$base"
    mkdir -p "$base/work"
    if [[ $kind == host ]]; then
        makeHostTree "$base/drive"
        drive=$base/drive
    else
        makeImage "$base/c.img" "${kind#fat}"
        drive=$base/c.img
    fi
    (cd "$base/work" && printf 'exit\n' | "$program" --drive "C=$drive" >/dev/null 2>&1)
    driveManifest "$kind" "$drive" "$scratch/before-$kind.txt"
}

# fresh KIND: the run's own copy (in runDir) of the pristine drive and
# working folder.
fresh() {
    local kind=$1
    chmod -R u+w "$runDir" 2>/dev/null || true
    rm -rf "$runDir"
    mkdir -p "$runDir"
    cp -a "$scratch/pristine-$kind/." "$runDir/"
    case $kind in
        host) runDrive=$runDir/drive ;;
        qcow2) runDrive=$runDir/c.qcow2 ;;
        *) runDrive=$runDir/c.img ;;
    esac
}

# session KEYS [STRACE ARGS...]: one run in the run's working folder.
session() {
    local input=$1
    shift
    (cd "$runDir/work" && printf "$input"'exit\n' |
        timeout 60 "$@" "$program" --drive "C=$runDrive") >/dev/null 2>&1 || true
}

# Runs go on in up to SWEEP_JOBS at once, each in a folder of its own.
workers=${SWEEP_JOBS:-4}
inParallel() { # inParallel FUNCTION ARGS...
    while (($(jobs -rp | wc -l) >= workers)); do wait -n || true; done
    (
        runDir=$scratch/run-$BASHPID
        "$@"
        chmod -R u+w "$runDir" 2>/dev/null || true
        rm -rf "$runDir"
    ) &
}

# errorRun KIND CMD SYSCALL N: one run with the Nth call failing.
errorRun() {
    local kind=$1 cmd=$2 s=$3 n=$4
    faultCall=$s
    fresh "$kind"
    session "${keys[$cmd]}" strace -qq -o /dev/null -e trace="$s" -e inject="$s:error=EIO:when=$n"
    check "$kind" "$runDrive" "$runDir/work" "$cmd" "$kind $cmd" "$kind $cmd, $s #$n failing"
}

# calls KIND CMD: how many calls of each kind a clean run makes.
declare -A callCount
countCalls() {
    local kind=$1 cmd=$2
    fresh "$kind"
    local trace=$runDir/trace.txt
    session "${keys[$cmd]}" strace -qq -o "$trace" -e trace="$(
        IFS=,
        echo "${syscalls[*]}"
    )"
    local s
    for s in "${syscalls[@]}"; do
        callCount[$s]=$(grep -c -E "^$s\(" "$trace" || true)
    done
}

runDir=$scratch/run
for kind in "${drives[@]}"; do
    [[ $kind == none ]] && continue
    prepare "$kind"
    for cmd in "${commands[@]}"; do
        countCalls "$kind" "$cmd"
        for s in "${syscalls[@]}"; do
            for ((n = 1; n <= ${callCount[$s]}; n += stride)); do
                inParallel errorRun "$kind" "$cmd" "$s" "$n"
            done
        done
    done
done
wait

# --- the kill sweep on a qcow2 image ----------------------------------------------

# killRun CALL N: one run killed at the Nth call of CALL (a request to the
# server, or a step on the kept copies), then the container checked by
# qemu-img check and the volume by fsck.fat.
killRun() {
    local call=$1 n=$2
    faultCall="SIGKILL-at-$call"
    fresh qcow2
    session "${keys[all]}" strace -qq -o /dev/null -e trace="$call" \
        -e inject="$call:signal=SIGKILL:when=$n"
    # The server ends once the connection is gone; its lock goes with it.
    local status=0 findings=0
    for _ in $(seq 100); do
        status=0
        qemu-img check -q "$runDrive" >/dev/null 2>&1 || status=$?
        ((status == 0 || status == 2 || status == 3)) && break
        sleep 0.1
    done
    if ((status != 0)); then
        findings=1
        echo "qcow2 kill at $call #$n: qemu-img check exit $status" >>"$lossLog"
    fi
    qemu-img convert -O raw "$runDrive" "$runDir/c.img"
    check fat32 "$runDir/c.img" "$runDir/work" all "qcow2 kill" "qcow2 kill at $call #$n" "$findings"
}

if command -v qemu-nbd >/dev/null && ((${SWEEP_KILLS:-1})); then
    base=$scratch/pristine-qcow2
    mkdir -p "$base/work"
    makeImage "$base/raw.img" 32
    qemu-img convert -O qcow2 "$base/raw.img" "$base/c.qcow2"
    rm "$base/raw.img"
    (cd "$base/work" && printf 'exit\n' | "$program" --drive "C=$base/c.qcow2" >/dev/null 2>&1)
    [[ -f $scratch/before-fat32.txt ]] || prepare fat32
    keys[all]='remove/chord.wav/media\nundo/22\nadd/c:\\sounds\\ding.wav/ding.wav/media\nremove/themic~1.wav/media\nwash\nremove/junk\nremove/recent\nremove/history\n'
    moved[all]=${moved[remove]}
    added[all]='windows/media/ding.wav=sounds/ding.wav'
    targets[all]="${targets[junk]}|${targets[recent]}|${targets[history]}"
    washes[all]=1
    # The requests to the server go out by whichever of sendmsg, sendto
    # and write the link uses most; the kept copies are made and deleted
    # by write, fsync and unlinkat.
    fresh qcow2
    session "${keys[all]}" strace -qq -o "$runDir/trace.txt" \
        -e trace=sendmsg,sendto,write,fsync,fdatasync,unlinkat,renameat2
    sendCall=sendmsg
    total=0
    for s in sendmsg sendto; do
        c=$(grep -c -E "^$s\(" "$runDir/trace.txt" || true)
        if ((c > total)); then
            total=$c
            sendCall=$s
        fi
    done
    step=$(((total + killPoints - 1) / killPoints))
    ((step > 0)) || step=1
    for ((n = 1; n <= total; n += step)); do
        inParallel killRun "$sendCall" "$n"
    done
    for s in fsync fdatasync unlinkat renameat2; do
        c=$(grep -c -E "^$s\(" "$runDir/trace.txt" || true)
        for ((n = 1; n <= c; n++)); do
            inParallel killRun "$s" "$n"
        done
    done
    wait
fi

# --- figures ------------------------------------------------------------------------

echo "fault sweep of $program"
printf '%-16s %6s\n' class runs
cut -d' ' -f1 "$results" | sort | uniq -c | while read -r count class; do
    printf '%-16s %6d\n' "${class//_/ }" "$count"
done
printf '%-22s %6s\n' "the call that failed" runs
cut -d' ' -f7 "$results" | sort | uniq -c | while read -r count call; do
    printf '%-22s %6d\n' "$call" "$count"
done
awk '
    { checked += $2; losses += $3; fsck += $4; image += $5; unfinished += $6; total++
      if ($1 == "qcow2_kill") kills++ }
    END {
        printf "runs: %d, faults injected: %d (I/O errors %d, kills %d)\n", total, total, total - kills, kills
        printf "files checked: %d\n", checked
        printf "fsck.fat findings beyond lost clusters: %d, qemu-img check findings: %d\n", fsck, image
        printf "unfinished copies of add left by a kill (the source whole): %d\n", unfinished
        printf "losses found: %d\n", losses
    }' "$results"
if [[ -s $noteLog ]]; then
    echo "--- noted:"
    cat "$noteLog"
fi
if [[ -s $lossLog ]]; then
    echo "--- what was found:"
    cat "$lossLog"
fi
! grep -q -v -E '^[^ ]+ [0-9]+ 0 0 0 [0-9]+ [^ ]+$' "$results"
