#!/usr/bin/env bash
# Ctrl-Break delay benchmark.
#
# Runs torvenil on a real terminal (a private tmux server, 80x25) over a
# large generated tree and presses Ctrl-C while a long piece of work runs
# silently: the drive search of rescan, the size walk, the junk count and
# removal walks, the WIN.INI finder of wash (a tree without WIN.INI) and an
# add of a large file. For each it prints the time from the key to the end of
# the process, which must be exit code 255 with "^C" on the screen. The peer
# is the terminal itself: the same key sent to a shell waiting in the same
# kind of pane reaches its trap through the kernel's own signal, and the
# ratio is printed against that.
#
# Usage: bench/break_delay.sh     (BUILD_DIR=build/release SCALE=3 RUNS=5)
set -euo pipefail
. "$(dirname "$0")/common.sh"

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build/release}
scale=${SCALE:-3}
runs=${RUNS:-5}

command -v tmux >/dev/null || { echo "tmux is not installed" >&2; exit 1; }
echo "building (release)..."
if ! { cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTORVENIL_BENCH=ON &&
       cmake --build "$build" -j6 --target torvenil walk_tree_gen; } >"${TMPDIR:-/tmp}/torvenil-break-build.log" 2>&1; then
    cat "${TMPDIR:-/tmp}/torvenil-break-build.log" >&2
    exit 1
fi
torvenil=$build/torvenil

scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvenil-break-XXXXXX")
socket="torvenil-break-$$"
cleanup() { tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$scratch"; }
# The key must reach a program that is still at work: a run that ended
# before it is reported, not timed.
trap cleanup EXIT

echo "generating the tree..."
counts=$("$build/walk_tree_gen" "$scratch/C" "$scale")
mv "$scratch/C/work" "$scratch/work"
rm -f "$scratch/C/WINDOWS/WIN.INI"
# A large file for add, in the working directory; sparse, so it costs no
# disk to make (the copy is cut short by the key).
truncate -s 1536M "$scratch/work/big.bin"
mkdir -p "$scratch/C/WINDOWS/MEDIA"
# Drive D: for the search: 64,000 folders, an installation in the first of
# the deepest, so that the search lists the rest of them without a word.
for f in {0..39}; do mkdir -p "$scratch/D/F$f"/G{0..39}/H{0..39}; done
touch "$scratch/D/F0/G0/H0/WIN.COM"
# 16,000 folders in TEMP, for the junk walks (in place of the generated
# ones, whose long-named files are not what is measured here).
rm -rf "$scratch/C/WINDOWS/TEMP"
for f in {0..39}; do mkdir -p "$scratch/C/WINDOWS/TEMP/T$f"/U{0..39}/V{0..9}; done

now_ns() { date +%s%N; }

# Ends the private tmux server and waits until it is gone.
stop_server() {
    tmux -L "$socket" kill-server 2>/dev/null || true
    while tmux -L "$socket" has-session 2>/dev/null; do sleep 0.05; done
    sleep 0.1
}

# Runs torvenil in a fresh pane; when it ends its exit code goes to a file.
start_pane() {
    rm -f "$scratch/exit"
    stop_server
    tmux -L "$socket" -f /dev/null new-session -d -s b -x 80 -y 25 \
        "cd '$scratch/work' && '$torvenil' --drive C='$scratch/C' --drive D='$scratch/D'; echo \$? > '$scratch/exit'; sleep 30"
}

wait_for_screen() {
    for _ in $(seq 1 2000); do
        tmux -L "$socket" capture-pane -p -t b 2>/dev/null | grep -qF -- "$1" && return 0
        sleep 0.01
    done
    echo "the screen never showed: $1" >&2
    tmux -L "$socket" capture-pane -p -t b >&2
    return 1
}

# Milliseconds from Ctrl-C to the process's end; checks exit code 255 and ^C.
break_after() {
    local t0 t1
    t0=$(now_ns)
    tmux -L "$socket" send-keys -t b C-c
    until [[ -s "$scratch/exit" ]]; do sleep 0.002; done
    t1=$(now_ns)
    [[ $(cat "$scratch/exit") == 255 ]] || { echo "exit code $(cat "$scratch/exit"), not 255" >&2; exit 1; }
    tmux -L "$socket" capture-pane -p -t b | grep -qF '^C' || { echo "no ^C on the screen" >&2; exit 1; }
    echo $(( (t1 - t0) / 1000000 ))
}

# One measurement: type the command at the prompt, give it `wait` seconds to
# get into its silent part, then press Ctrl-C.
measure() {
    local keys=$1 wait=$2
    rm -f "$scratch/C/WINDOWS/MEDIA/BIG.WAV" "$scratch/C/WINDOWS/MEDIA/big.wav"  # an add cut short
    start_pane
    wait_for_screen "or type readit" >/dev/null
    tmux -L "$socket" send-keys -t b "$keys" Enter
    sleep "$wait"
    # Still at work: no prompt below the command's own line.
    if [[ -s "$scratch/exit" ]] ||
        [[ $(tmux -L "$socket" capture-pane -p -t b | grep -v '^ *$' | tail -1) == "]" ]]; then
        echo "$keys ended before the key: wait less" >&2
        exit 1
    fi
    break_after
}


# The terminal's own delay: Ctrl-C to a shell waiting in the same kind of
# pane, which notes it in a trap.
peer() {
    rm -f "$scratch/exit"
    stop_server
    tmux -L "$socket" -f /dev/null new-session -d -s b -x 80 -y 25 \
        "bash -c 'trap \"echo 255 > $scratch/exit; echo ^C; sleep 30; exit\" INT; sleep 60 & wait'"
    sleep 0.3
    break_after
}

printf 'tree: %s\n' "$counts"
t_peer=$(for ((i = 0; i < runs; i++)); do peer; done | median)
printf '%-28s %6s ms\n' "terminal (sleep, the peer)" "$t_peer"
for row in "rescan|0.1" "size|0.05" "refresh|0.05" "remove/junk|0.05" "wash|0.05" \
           "add/big.bin/big.wav/media|0.3"; do
    keys=${row%|*}
    wait=${row#*|}
    t=$(for ((i = 0; i < runs; i++)); do measure "$keys" "$wait"; done | median)
    label=$keys
    [[ $keys == add/* ]] && label="add (1.5 GiB file)"
    [[ $keys == refresh ]] && label="refresh (junk count)"
    awk -v l="$label" -v t="$t" -v p="$t_peer" \
        'BEGIN { printf "%-28s %6s ms  ratio %.2f (target: under 200 ms)\n", l, t, (p > 0 ? t / p : 0) }'
done
