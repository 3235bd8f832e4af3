#!/usr/bin/env bash
# Runs a command with DISPLAY on a virtual X server of its own, which ends with it:
#   with-xvfb.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
work=$(mktemp -d /tmp/tavrelo-xvfb.XXXXXX)
exec 5> "$work/display"
Xvfb -displayfd 5 -screen 0 1024x768x24 -nolisten tcp -noreset > "$work/xvfb.log" 2>&1 &
xvfb=$!
exec 5>&-
trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
n=
for _ in $(seq 100); do
    n=$(cat "$work/display" 2>/dev/null || true)
    [ -n "$n" ] && break
    sleep 0.1
done
[ -n "$n" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
DISPLAY=:$n "$@"
