# Shared by the benchmark scripts: sourced, not run.

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Milliseconds of wall time of one run of "$@" (its output goes where the
# caller sends it).
elapsed_ms() {
    local start end
    start=$EPOCHREALTIME
    "$@"
    end=$EPOCHREALTIME
    echo "$start $end" | awk '{ printf "%.3f\n", ($2 - $1) * 1000 }'
}

# Sets TORVENIL to a release build of the program made in $2 from the tree at
# $1, unless TORVENIL already names a binary to time (to compare builds).
release_torvenil() {
    [ -n "${TORVENIL:-}" ] && return 0
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DTORVENIL_BENCH=ON >/dev/null
    cmake --build "$2" -j6 --target torvenil >/dev/null
    TORVENIL=$2/torvenil
}

# The median, least and greatest of the numbers on standard input, one a
# line: "median (least-greatest)".
spread() { sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f (%.1f-%.1f)\n", m, v[1], v[NR] }'; }

# Builds the benchmark program $3 (a bench/*.cpp) in the release tree $2 made
# from the tree at $1, and prints its path.
release_tool() {
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DTORVENIL_BENCH=ON >/dev/null
    cmake --build "$2" -j6 --target "$3" >/dev/null
    echo "$2/$3"
}
