# Sourced by the shell-script tests: a scratch folder $work removed at exit,
# and fail, which notes a failed check and lets the script go on to the
# next; the script ends with `finish`, which exits 1 after any failure.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
finish() {
    [ "$failures" -eq 0 ] || exit 1
}
