#!/usr/bin/env bash
# Alt+F4 without a window manager: in the clip window while idle it closes only the clip window
# and leaves a stop request, so the next burst stores one still; in the main window during a
# burst it ends the program with the mode of a running burst saved.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
SAVE=$HOME/gazou
printf '[Tavrelo]\r\nrensya=1\r\ncapture_time=5\r\nclip_open_on_off=1\r\n' > "$STATION/tavrelo.ini"
e2e_handoff 'P001,x,山田 花子'
e2e_start

stills() { find "$SAVE" -maxdepth 1 -type f -name '*.jpg' | wc -l; }
clip_window() { xdotool search --onlyvisible --name '^Clip$' 2>/dev/null | head -n 1 || true; }

e2e_focus
xdotool key ctrl+n
e2e_wait_for_file "$SAVE/*.jpg" > /dev/null
CLIP=
for _ in $(seq 50); do
    CLIP=$(clip_window)
    [ -n "$CLIP" ] && break
    sleep 0.1
done
[ -n "$CLIP" ] || e2e_fail "the clip window did not appear"

e2e_focus "$CLIP"
xdotool key alt+F4
for _ in $(seq 50); do
    [ -z "$(clip_window)" ] && break
    sleep 0.1
done
[ -z "$(clip_window)" ] || e2e_fail "Alt+F4 did not close the clip window"
sleep 0.5
kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "Alt+F4 in the clip window ended the program"
xdotool search --onlyvisible --name '^Tavrelo' > /dev/null || e2e_fail "the main window went away"

# The stop request is pending: the next burst stores one still and ends.
e2e_focus
xdotool key alt+r
sleep 3
[ "$(stills)" -eq 2 ] || e2e_fail "the burst after Alt+F4 stored $(($(stills) - 1)) stills, expected 1"

# A burst running: Alt+F4 in the main window ends the program, which saves the mode 2.
e2e_focus
xdotool key alt+r
sleep 1
e2e_focus
xdotool key alt+F4
e2e_wait_gone "$E2E_PID" "Alt+F4 in the main window did not end the program"
E2E_PID=
grep -qa "^rensya=2" "$STATION/tavrelo.ini" || e2e_fail "the mode of the running burst was not saved: $(grep -a rensya "$STATION/tavrelo.ini")"
echo "PASS"
