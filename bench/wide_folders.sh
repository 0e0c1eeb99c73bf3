#!/usr/bin/env bash
# Wide folders: the shapes where work per entry could grow with the folder.
#
#   long-prefix  start-up and dir/media of a MEDIA folder of N files named
#                "Program Files Long Name NNNN.txt" (every one an alias of the
#                same basis), 10,000 against 1,000: the ratio shows whether the
#                work is linear (10 or less) or worse.
#   wide memory  peak memory of start-up and of dir/media with 40,000 such files,
#                as .txt (no notes) and as .wav (every file opened for its
#                note) (target: 8 MiB or less).
#   wav dir      dir/media of 40,000 .wav files against 4,000 (each file opened
#                for its note), the start-up subtracted, in alternating runs:
#                the ratio of every run, not only the median, must stay within
#                12, the factor of the file counts plus a little.
#   junk         remove/junk of 20,000 lower-case junk files in TEMP against
#                `rm -rf` of the same folder, the whole session (target 1.2)
#                and with the start-up subtracted.
#                JUNK_FILES sets another count.
#
# Each figure is the median of RUNS runs, warm. TORVENIL names another binary
# (to compare builds); otherwise the release build is made and used. PARTS
# names the parts to run (default: all four).
#
# Usage: bench/wide_folders.sh            (RUNS=5 BUILD_DIR=build/release
#                                          PARTS="long-prefix memory wav junk")
set -euo pipefail
. "$(dirname "$0")/common.sh"

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build/release}
runs=${RUNS:-5}
junk_files=${JUNK_FILES:-20000}
parts=" ${PARTS:-long-prefix memory wav junk} "
release_torvenil "$repo" "$build"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/torvenil-wide-XXXXXX")
trap 'rm -rf "$scratch"' EXIT


# A tree at $1 with a Windows directory, its system list and an empty MEDIA and TEMP.
make_tree() {
    mkdir -p "$1/WINDOWS/MEDIA" "$1/WINDOWS/TEMP" "$1/work"
    : >"$1/WINDOWS/WIN.COM"
    printf 'C:\\WINDOWS\\\r\n' >"$1/work/torvenil.os"
}

# $3 files of 100 bytes in folder $1 named by printf format $2 (an empty
# folder counts as missing in the overview).
fill() {
    (cd "$1" && seq -f "$2" 1 "$3" | xargs -d '\n' truncate -s 100)
}

# Milliseconds of one session on tree $1 with input $2; peak KiB in $scratch/rss.
session_ms() {
    elapsed_ms session "$1" "$2"
}

# One session on tree $1 with input $2; peak KiB in $scratch/rss.
session() {
    (cd "$1/work" && printf "$2" | /usr/bin/time -f %M -o "$scratch/rss" \
        "$TORVENIL" --drive "C=$1" >/dev/null)
}

# Median milliseconds of RUNS sessions on tree $1 with input $2, after a warm one.
timed_session() {
    session_ms "$1" "$2" >/dev/null
    for ((i = 0; i < runs; i++)); do session_ms "$1" "$2"; done | median
}

if [[ $parts == *" long-prefix "* ]]; then
    echo "long-prefix folder:"
    for n in 1000 10000; do
        make_tree "$scratch/lp$n"
        fill "$scratch/lp$n/WINDOWS/MEDIA" "Program Files Long Name %04.0f.txt" "$n"
    done
    # The aliases must be listed: check one past the ninth, whose base shrinks.
    screen=$(cd "$scratch/lp1000/work" && printf 'dir/media\r' | "$TORVENIL" --drive "C=$scratch/lp1000")
    if ! grep -q "PROGR~10.TXT" <<<"$screen"; then
        echo "dir/media did not list the aliases" >&2
        exit 1
    fi
    declare -A lp_start lp_dir
    for n in 1000 10000; do
        lp_start[$n]=$(timed_session "$scratch/lp$n" 'exit\r')
        lp_dir[$n]=$(timed_session "$scratch/lp$n" 'dir/media\r')
        printf '  %5d files: start-up %9.1f ms, start-up and dir %9.1f ms, peak %6d KiB\n' \
            "$n" "${lp_start[$n]}" "${lp_dir[$n]}" "$(cat "$scratch/rss")"
    done
    awk -v a="${lp_start[10000]}" -v b="${lp_start[1000]}" -v c="${lp_dir[10000]}" -v d="${lp_dir[1000]}" \
        'BEGIN { printf "  ratio 10,000/1,000: start-up %.2f, start-up and dir %.2f (target <= 10)\n", a / b, c / d }'
    rm -rf "$scratch"/lp*
fi

if [[ $parts == *" memory "* ]]; then
    # .txt files get no note; the notes of .wav files open every file, so the
    # dir also looks each one up in the folder's name table.
    echo "wide folder memory (40,000 files):"
    for ext in txt wav; do
        make_tree "$scratch/wide"
        fill "$scratch/wide/WINDOWS/MEDIA" "Program Files Long Name %05.0f.$ext" 40000
        session_ms "$scratch/wide" 'exit\r' >/dev/null
        rss_start=$(cat "$scratch/rss")
        session_ms "$scratch/wide" 'dir/media\r' >/dev/null
        rss_dir=$(cat "$scratch/rss")
        echo "  .$ext files, peak memory: start-up $rss_start KiB, start-up and dir $rss_dir KiB (target <= 8192)"
        rm -rf "$scratch/wide"
    done
fi

if [[ $parts == *" wav "* ]]; then
    # dir/media of a wide folder of .wav files, each opened for its note, against
    # the same of a tenth of the files; each run's dir is its session less a
    # start-up of the same tree, the two taken side by side.
    echo "wide .wav folder dir (40,000 files against 4,000):"
    for n in 4000 40000; do
        make_tree "$scratch/wav$n"
        fill "$scratch/wav$n/WINDOWS/MEDIA" "Program Files Long Name %05.0f.wav" "$n"
        session_ms "$scratch/wav$n" 'dir/media\r' >/dev/null
    done
    dir_ms() {
        local without with
        without=$(session_ms "$1" 'exit\r')
        with=$(session_ms "$1" 'dir/media\r')
        awk -v a="$with" -v b="$without" 'BEGIN { printf "%.3f\n", a - b }'
    }
    ratios=() d4=() d40=()
    for ((i = 0; i < runs; i++)); do
        d4+=("$(dir_ms "$scratch/wav4000")")
        d40+=("$(dir_ms "$scratch/wav40000")")
        ratios+=("$(awk -v a="${d40[i]}" -v b="${d4[i]}" 'BEGIN { printf "%.2f\n", a / b }')")
    done
    echo "  dir of 4,000: $(printf '%s\n' "${d4[@]}" | median) ms, of 40,000: $(printf '%s\n' "${d40[@]}" | median) ms (medians of $runs)"
    printf '%s\n' "${ratios[@]}" | sort -g | awk -v runs="$runs" '
        { v[NR] = $1 } END {
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "  ratio 40,000/4,000 per run: min %.2f, median %.2f, max %.2f (target: every run <= 12)\n", v[1], m, v[NR]
        }'
    rm -rf "$scratch"/wav*
fi

if [[ $parts == *" junk "* ]]; then
    echo "junk removal ($junk_files lower-case files):"
    junk_once() {
        rm -rf "$scratch/junk"
        make_tree "$scratch/junk"
        fill "$scratch/junk/WINDOWS/TEMP" "jk%05.0f.tmp" "$junk_files"
        sync
    }
    t_start=() t_remove=() t_rm=()
    for ((i = 0; i < runs; i++)); do
        junk_once
        t_start+=("$(session_ms "$scratch/junk" 'exit\r')")
        t_remove+=("$(session_ms "$scratch/junk" 'remove/junk\rexit\r')")
        rss_junk=$(cat "$scratch/rss")
        left=$(find "$scratch/junk/WINDOWS/TEMP" -type f | wc -l)
        if [ "$left" != 0 ]; then
            echo "remove/junk left $left files" >&2
            exit 1
        fi
        junk_once
        t_rm+=("$(elapsed_ms rm -rf "$scratch/junk/WINDOWS/TEMP")")
    done
    m_start=$(printf '%s\n' "${t_start[@]}" | median)
    m_remove=$(printf '%s\n' "${t_remove[@]}" | median)
    m_rm=$(printf '%s\n' "${t_rm[@]}" | median)
    echo "  start-up alone $(printf '%s\n' "${t_start[@]}" | spread) ms"
    echo "  start-up and remove/junk $(printf '%s\n' "${t_remove[@]}" | spread) ms (peak $rss_junk KiB)"
    echo "  rm -rf $(printf '%s\n' "${t_rm[@]}" | spread) ms; load $(cut -d' ' -f1-3 /proc/loadavg)"
    awk -v a="$m_remove" -v b="$m_start" -v c="$m_rm" \
        'BEGIN { printf "  ratio remove/junk session / rm -rf: %.2f (target <= 1.2); start-up subtracted: %.2f\n", a / c, (a - b) / c }'
fi
