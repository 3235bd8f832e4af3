#!/usr/bin/env bash
# A FIFO at the hand-off file's path and at the profile's path: the station neither hangs in
# them nor replaces them. The hand-off FIFO brings the missing-file message and the end; the
# profile FIFO brings its message and a station that runs on the defaults; a SIGTERM still
# ends it, and the next start is not refused as a second instance.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"

# The hand-off file is a FIFO nobody writes: the missing-file message, then the end.
mkfifo "$HOME/output.csv"
(cd "$STATION" && exec ./tavrelo > "$E2E_ROOT/station.log" 2>&1) &
E2E_PID=$!
e2e_answer_message
e2e_wait_gone "$E2E_PID" "the station did not end after the hand-off message"
E2E_PID=
[ -p "$HOME/output.csv" ] || e2e_fail "the hand-off FIFO was replaced"
[ -f "$STATION/tavrelo.ini" ] || e2e_fail "the profile was not written on the way out"

# The profile is a FIFO: a message, then the station runs on the defaults.
rm "$HOME/output.csv" "$STATION/tavrelo.ini"
e2e_handoff 'P000123,20261222,山田 花子'
mkfifo "$STATION/tavrelo.ini"
(cd "$STATION" && exec ./tavrelo > "$E2E_ROOT/station.log" 2>&1) &
E2E_PID=$!
e2e_answer_message
WINDOW=$(timeout 20 xdotool search --sync --onlyvisible --pid "$E2E_PID" --name '^Tavrelo ' |
    head -n 1) || e2e_fail "the main window did not appear"
kill -TERM "$E2E_PID"
e2e_wait_gone "$E2E_PID" "SIGTERM did not end the station"
E2E_PID=
[ -p "$STATION/tavrelo.ini" ] || e2e_fail "the profile FIFO was replaced"

# Nothing holds the instance lock: a normal start comes up.
rm "$STATION/tavrelo.ini"
e2e_start
e2e_stop
echo "PASS: FIFOs at the hand-off and profile paths"
