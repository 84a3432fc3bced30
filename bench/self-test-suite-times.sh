#!/usr/bin/env bash
# Self-test suite times: the stand-alone program's own self-test run, started as a user starts it
# (a HOME and a temporary folder of its own, in the folder of the generated recordings, on a
# virtual display when there is none), with a test-name filter, on two test threads as CI runs it.
# Prints each suite of the JUnit report with its tests, failures and seconds, then the run's wall
# time against a budget. Not a test; run it by hand:
#   bench/self-test-suite-times.sh <program> <recordings folder> <filter> [budget seconds]
# e.g. bench/self-test-suite-times.sh "build/.../Standalone/ZEL Vantorin" build/self-test-data "Optimization (" 180
# Exit code 1 when the run fails or reports a failure, 2 when it passes over the budget.
set -uo pipefail

if [ $# -lt 3 ]; then
    sed -n '2,9p' "$0" >&2
    exit 1
fi

program="$(realpath "$1")"
data="$2"
filter="$3"
budget="${4:-180}"

work="$(mktemp -d "${TMPDIR:-/tmp}/zel-suite-times-XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
junit="$work/self-tests.xml"

run=(timeout 900 "$program" --unit-tests --test-auto-close --test-thread-count=2 "--test-substr=$filter"
     "--test-junit-path=$junit")
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run > /dev/null; then
    run=(xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}")
fi

start=$(date +%s.%N)
(cd "$data" && HOME="$work/home" TMPDIR="$work" LIBGL_ALWAYS_SOFTWARE=1 "${run[@]}" > "$work/output.txt" 2>&1)
status=$?
seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')

if [ "$status" -ne 0 ] || [ ! -s "$junit" ]; then
    echo "the run ended with $status" >&2
    tail -n 30 "$work/output.txt" >&2
    exit 1
fi

printf '%-40s %6s %9s %9s\n' suite tests failures seconds
sed -n 's/.*<testsuite [^>]*name="\([^"]*\)"[^>]*tests="\([0-9]*\)"[^>]*failures="\([0-9]*\)"[^>]*time="\([0-9.]*\)".*/\1|\2|\3|\4/p' "$junit" |
    while IFS='|' read -r name tests failures time; do
        printf '%-40s %6s %9s %9s\n' "${name#* :: }" "$tests" "$failures" "$time"
    done

printf 'wall time %.1f s, budget %s s\n' "$seconds" "$budget"
grep -q 'failures="[1-9]' "$junit" && exit 1
awk -v s="$seconds" -v b="$budget" 'BEGIN { exit (s > b) ? 2 : 0 }'
