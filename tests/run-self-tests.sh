#!/usr/bin/env bash
# Runs the program's own self-tests as a user starts them (without CI's "--test", which must make
# no difference), in the current folder, where the recordings lie: on a virtual display, with a HOME and a
# temporary folder of its own (the suites pick the first free name there), closing by itself and
# writing a JUnit report. Fails when the program does not end with 0, when the report is missing,
# or when the report holds no test or any failure.
#   run-self-tests.sh <program> [extra program options...]
set -uo pipefail

program="$1"
shift

work="$(mktemp -d "${TMPDIR:-/tmp}/zel-self-tests-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
junit="$work/self-tests.xml"

run=(timeout 2700 "$program" --unit-tests --test-auto-close "--test-junit-path=$junit" "$@")
if command -v xvfb-run > /dev/null; then
    run=(xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}")
fi

HOME="$work/home" TMPDIR="$work" LIBGL_ALWAYS_SOFTWARE=1 "${run[@]}"
status=$?

fail()
{
    echo "self-tests: $1" >&2
    [ -f "$junit.log" ] && { echo "--- report lines" >&2; cat "$junit.log" >&2; }
    [ -f "$junit" ] && { echo "--- JUnit report" >&2; cat "$junit" >&2; }
    exit 1
}

[ "$status" -eq 0 ] || fail "the program ended with $status"
[ -s "$junit" ] || fail "no JUnit report at $junit"

summary="$(grep -m1 '^<testsuites ' "$junit")" || fail "the JUnit report has no testsuites element"
tests="$(sed -n 's/.* tests="\([0-9]*\)".*/\1/p' <<< "$summary")"
failures="$(sed -n 's/.* failures="\([0-9]*\)".*/\1/p' <<< "$summary")"

[ -n "$tests" ] && [ "$tests" -gt 0 ] || fail "the JUnit report holds no test"
[ "$failures" = "0" ] || fail "the JUnit report holds $failures failures"

grep -h '^TEST SUMMARY' "$junit.log"
exit 0
