#!/usr/bin/env bash
# A second start while the station runs is refused: it says so, writes the profile it read and
# ends, and the first instance runs on.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_handoff 'P000123,20261222,山田 花子'

e2e_start
first=$E2E_PID
first_window=$WINDOW
[ ! -e "$STATION/tavrelo.ini" ] || e2e_fail "the first instance wrote a profile at start"

(cd "$STATION" && exec ./tavrelo > "$E2E_ROOT/second.log" 2>&1) &
second=$!
# The refusal is a message box titled "Tavrelo" alone; the second's main window carries the
# clinic in its caption.
box=$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$second" --name '^Tavrelo$' |
    head -n 1) || e2e_fail "the second start showed no message"
[ -n "$box" ] || e2e_fail "the second start showed no message"
[ ! -e "$STATION/tavrelo.ini" ] || e2e_fail "the profile was written before the message closed"
e2e_shot refusal "$box"

# The box may take a moment to accept keys after it is mapped: answer until the process ends.
# The key goes through XTEST to the focused box: a key sent to a window that vanishes between
# press and release would leave Return held down on the server.
for _ in $(seq 20); do
    xdotool getwindowname "$box" > /dev/null 2>&1 || break
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    xdotool key Return
    for _ in $(seq 5); do
        kill -0 "$second" 2>/dev/null || break 2
        sleep 0.1
    done
done
e2e_wait_gone "$second" "the second instance did not end"
[ "$E2E_STATUS" -eq 0 ] || e2e_fail "the second instance ended with status $E2E_STATUS"

profile=$STATION/tavrelo.ini
[ -f "$profile" ] || e2e_fail "the second instance wrote no profile"
keys=$(tr -d '\r' < "$profile" | sed -n '/^\[Tavrelo\]$/,/^\[/p' | grep -c '=' || true)
[ "$keys" = 15 ] || e2e_fail "the profile holds $keys keys, not 15"

kill -0 "$first" 2>/dev/null || e2e_fail "the first instance ended too"
xdotool search --all --onlyvisible --pid "$first" --name '^Tavrelo' | grep -qx "$first_window" ||
    e2e_fail "the first instance's window is gone"
e2e_shot first-instance "$first_window"
e2e_stop
echo "PASS: second instance refused"
