#!/usr/bin/env bash
# Alt+F4 without a window manager: in the clip window while idle it closes only the clip window
# and leaves a stop request, so the next burst stores one still; in the main window it ends the
# program with the settings written, and during a burst with the mode of a running burst saved.
# The next start shows that stored burst: the burst mode box greyed, the caption "動画取込", the
# movie/burst keys only raise a stop request, stills work, and a click on the box leaves it.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
printf '[Tavrelo]\r\nrensya=1\r\ncapture_time=60\r\nclip_open_on_off=1\r\n' > "$STATION/tavrelo.ini"
e2e_handoff 'P001,x,山田 花子'
e2e_start

BURST_MODE_BOX="340 126" # Check1 in Picture3 at 328,116: 6,-2 81x25

stills() { e2e_count '*.jpg'; }
clip_window() { xdotool search --onlyvisible --name '^Clip$' 2>/dev/null | head -n 1 || true; }

# Presses Alt+F4 in the main window and waits for the program to end with status 0.
alt_f4_main() {
    e2e_focus
    xdotool key alt+F4
    e2e_wait_gone "$E2E_PID" "Alt+F4 in the main window did not end the program"
    E2E_PID=
    [ "$E2E_STATUS" -eq 0 ] || e2e_fail "Alt+F4 in the main window: exit status $E2E_STATUS"
}

e2e_look burst-mode "$E2E_CAPTION"
e2e_look ticked "$E2E_BURST_BOX"

e2e_focus
xdotool key ctrl+n
e2e_wait_count '*.jpg' 1 "Ctrl+N"
CLIP=
for _ in $(seq 50); do
    CLIP=$(clip_window)
    [ -n "$CLIP" ] && break
    sleep 0.1
done
[ -n "$CLIP" ] || e2e_fail "the clip window did not appear"
e2e_shot clip-window "$CLIP"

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
e2e_shot clip-window-closed root

# The stop request is pending: the next burst stores one still and ends.
e2e_focus
xdotool key alt+r
e2e_wait_count '*.jpg' 2 "Alt+R after Alt+F4 in the clip window"
[ "$(e2e_wait_settled '*.jpg' 'the burst after Alt+F4')" -eq 2 ] ||
    e2e_fail "the burst after Alt+F4 stored $(($(stills) - 1)) stills, expected 1"
e2e_wait_look "$E2E_CAPTION" burst-mode "the caption is not 連写取込 after the one-still burst"

# Alt+F4 in the main window while idle: the program ends through its close request, which
# writes every setting and the window's place.
alt_f4_main
for key in My_Save_Path_root VideoWidth VideoHeight capture_time jpeg_q sound_off \
    clip_open_on_off rensya KVT_open_on_off Frame_Rate Left Top Right Bottom showCmd; do
    grep -qa "^$key=" "$STATION/tavrelo.ini" || e2e_fail "Alt+F4 did not write $key to the profile"
done
[ "$(e2e_profile_value rensya)" = 1 ] || e2e_fail "rensya is '$(e2e_profile_value rensya)', not 1"
[ "$(e2e_profile_value capture_time)" = 60 ] || e2e_fail "capture_time is not kept"

# A burst running: Alt+F4 in the main window ends the program, which saves the mode 2.
e2e_start
before=$(stills)
e2e_focus
xdotool key alt+r
e2e_wait_count '*.jpg' $((before + 2)) "Alt+R"
e2e_shot burst-running
alt_f4_main
[ "$(e2e_profile_value rensya)" = 2 ] ||
    e2e_fail "the mode of the running burst was not saved: rensya=$(e2e_profile_value rensya)"

# The next start: the stored burst.
e2e_start
e2e_look stored-caption "$E2E_CAPTION"
e2e_look grey "$E2E_BURST_BOX"
e2e_shot stored-burst
e2e_same_look grey ticked && e2e_fail "the burst mode box is ticked, not greyed, after a stored burst"
e2e_same_look stored-caption burst-mode && e2e_fail "the caption is 連写取込 after a stored burst"

# Alt+R and the movie/burst button start nothing (no still, no movie), and raise a stop request.
before=$(stills)
e2e_focus
xdotool key alt+r
e2e_click "410 227" # Command1 at 330,192: 159x71
[ "$(e2e_wait_settled '*' 'the stored burst')" -eq "$before" ] ||
    e2e_fail "Alt+R or the button started a capture in the stored burst: $(ls "$HOME/gazou")"
e2e_look after-keys "$E2E_CAPTION"
e2e_same_look after-keys stored-caption || e2e_fail "the caption changed in the stored burst"
# Stills work as ever.
e2e_focus
xdotool key ctrl+n
e2e_wait_count '*.jpg' $((before + 1)) "Ctrl+N in the stored burst"

# A click on the box ticks it: burst mode. A second click clears it: movie mode, whose caption
# is the one the stored burst showed.
e2e_focus
e2e_click "$BURST_MODE_BOX"
e2e_wait_look "$E2E_BURST_BOX" ticked "a click on the greyed box did not tick it"
e2e_wait_look "$E2E_CAPTION" burst-mode "the caption is not 連写取込 after ticking the box"
e2e_click "$BURST_MODE_BOX"
e2e_wait_look "$E2E_CAPTION" stored-caption "the stored burst's caption was not 動画取込"
e2e_look clear "$E2E_BURST_BOX"
e2e_same_look clear grey && e2e_fail "the clear box looks like the greyed one"
e2e_click "$BURST_MODE_BOX"
e2e_wait_look "$E2E_BURST_BOX" ticked "a click on the clear box did not tick it"

# The stop request raised in the stored burst is still pending: the next burst stores one still.
before=$(stills)
e2e_focus
xdotool key alt+r
e2e_wait_count '*.jpg' $((before + 1)) "Alt+R after leaving the stored burst"
[ "$(e2e_wait_settled '*.jpg' 'the burst after the stored burst')" -eq $((before + 1)) ] ||
    e2e_fail "the burst after the stored burst stored $(($(stills) - before)) stills, expected 1"
e2e_wait_look "$E2E_CAPTION" burst-mode "the caption is not 連写取込 after the one-still burst"
e2e_shot burst-mode-again
echo "PASS"
