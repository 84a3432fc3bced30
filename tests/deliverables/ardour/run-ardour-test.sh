#!/usr/bin/env bash
# The plug-in in Ardour 7, driven by its Lua session tool on the dummy engine:
#   run-ardour-test.sh <bundle> [cycles]
# makes a session with a stereo track, has Ardour's scanner cache the bundle, inserts the plug-in,
# rolls, changes a parameter, saves, reloads and compares the control values and the saved state,
# then removes and inserts the plug-in <cycles> times (10) without a pause. It fails on a crash, a
# non-zero exit, a mismatch or a run that stops making progress. Everything happens in a HOME of
# its own, removed afterwards; nothing reaches the network.
set -uo pipefail

bundle="$(readlink -f "${1:?usage: run-ardour-test.sh <bundle> [cycles]}")"
cycles="${2:-10}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# A run that prints nothing for this long hangs; a slow machine only makes the steps slower.
idle_limit="${ZEL_ARDOUR_IDLE_SECONDS:-180}"

for tool in ardour7-lua /usr/lib/ardour7/ardour-vst3-scanner; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs ardour)"; exit 1; }
done
[ -d "$bundle" ] || { echo "no bundle at $bundle"; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$HOME"
export VST3_PATH="$(dirname "$bundle")" ZEL_ARDOUR_SCRIPTS="$here"
session="$work/session"
values="$work/values.txt"

# Runs one step with its output in a log, stopping it when the log stops growing.
guarded() {
    local log="$work/step.log" size=0 last=-1 idle=0
    : >"$log"
    setsid "$@" >"$log" 2>&1 &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        sleep 1
        size=$(stat -c %s "$log")
        if [ "$size" != "$last" ]; then last=$size; idle=0; else idle=$((idle + 1)); fi
        if [ "$idle" -ge "$idle_limit" ]; then
            echo "no progress for ${idle_limit} s: stopping $*"
            kill -KILL -- "-$pid" 2>/dev/null
        fi
    done
    wait "$pid"
    local status=$?
    sed 's/^/    /' "$log"
    if [ "$status" -ne 0 ]; then
        echo "FAILED ($status): $*"
        exit 1
    fi
    grep -q '^progress:[[:space:]]*closed' "$log" || { echo "FAILED (did not close): $*"; exit 1; }
}

echo "== session"
guarded ardour7-lua "$here/create-session.lua" "$session" host-test
echo "== scan"
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 300 /usr/lib/ardour7/ardour-vst3-scanner -f "$bundle" >"$work/scan.log" 2>&1 \
    || { cat "$work/scan.log"; echo "FAILED: the scanner"; exit 1; }
grep -q "Found Plugin: ZEL Vantorin ARA" "$work/scan.log" || { cat "$work/scan.log"; echo "FAILED: not found"; exit 1; }
echo "== insert, roll, change, save"
guarded ardour7-lua "$here/insert-and-save.lua" "$session" host-test "$values"
echo "== reload, compare, ${cycles} remove/insert cycles"
guarded ardour7-lua "$here/reload-and-cycle.lua" "$session" host-test "$values" "$cycles"
echo "passed"
