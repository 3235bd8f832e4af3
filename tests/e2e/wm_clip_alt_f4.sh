#!/usr/bin/env bash
# Alt+F4 under a window manager, which takes the key itself and sends the window only a close
# request: in the clip window while idle it closes only the clip window and leaves a stop
# request, so the next burst stores one still; during a burst it ends the burst after at most
# one more still; in the main window it ends the program with the settings written. Alt with a
# letter still types nothing into a text box. The window manager activates each window (xdotool
# windowactivate) and the keys go to the active one.
#
#   source "$(dirname "$0")/wm_clip_alt_f4.sh" openbox "$1"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
E2E_WM_NAME=$1
e2e_setup "$2"
e2e_start_wm "$E2E_WM_NAME"
printf '[Tavrelo]\r\nrensya=1\r\ncapture_time=60\r\nclip_open_on_off=1\r\n' > "$STATION/tavrelo.ini"
e2e_handoff 'P001,x,山田 花子'
e2e_start

stills() { e2e_count '*.jpg'; }
clip_window() { xdotool search --onlyvisible --name '^Clip$' 2>/dev/null | head -n 1 || true; }

# Activates a window through the window manager and checks that it is the active one.
activate() {
    e2e_focus "$1"
    for _ in $(seq 20); do
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ] && return 0
        sleep 0.1
    done
    e2e_fail "$E2E_WM_NAME did not activate window $1 ($2)"
}

# Waits up to five seconds for the clip window to appear; sets CLIP.
wait_clip_window() {
    CLIP=
    for _ in $(seq 50); do
        CLIP=$(clip_window)
        [ -n "$CLIP" ] && return 0
        sleep 0.1
    done
    e2e_fail "the clip window did not appear"
}

# Presses Alt+F4 in the clip window and waits for it to close, with the main window staying.
alt_f4_clip() {
    activate "$CLIP" "the clip window"
    xdotool key alt+F4
    for _ in $(seq 50); do
        [ "$(clip_window)" != "$CLIP" ] && break
        sleep 0.1
    done
    [ "$(clip_window)" != "$CLIP" ] || e2e_fail "Alt+F4 did not close the clip window"
    kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "Alt+F4 in the clip window ended the program"
}

e2e_look burst-mode "$E2E_CAPTION"
activate "$WINDOW" "the main window"
xdotool key ctrl+n
e2e_wait_count '*.jpg' 1 "Ctrl+N"
wait_clip_window
e2e_shot clip-window root

# Idle: the clip window closes, the main window stays, and the stop request is left pending.
alt_f4_clip
sleep 0.5
xdotool search --onlyvisible --name '^Tavrelo' > /dev/null || e2e_fail "the main window went away"
e2e_shot clip-window-closed root
activate "$WINDOW" "the main window"
xdotool key alt+r
e2e_wait_count '*.jpg' 2 "Alt+R after Alt+F4 in the clip window"
[ "$(e2e_wait_settled '*.jpg' 'the burst after Alt+F4')" -eq 2 ] ||
    e2e_fail "the burst after Alt+F4 in the clip window stored $(($(stills) - 1)) stills, expected 1"
e2e_wait_look "$E2E_CAPTION" burst-mode "the caption is not 連写取込 after the one-still burst"

# A burst running: Alt+F4 in the clip window ends it after at most one more still, not at its
# 60 s deadline. The close request raises the stop as it closes the window, between two steps
# of the burst: the stills counted once the window has gone include every still before it.
before=$(stills)
activate "$WINDOW" "the main window"
xdotool key alt+r
e2e_wait_count '*.jpg' $((before + 5)) "the burst started by Alt+R"
wait_clip_window
alt_f4_clip
at_stop=$(stills)
after=$(e2e_wait_settled '*.jpg' "the burst stopped by Alt+F4 in the clip window")
[ "$after" -le $((at_stop + 1)) ] ||
    e2e_fail "Alt+F4 in the clip window closed it at $at_stop stills, the burst went on to $after"
e2e_wait_look "$E2E_CAPTION" burst-mode "the caption is not 連写取込 after the stopped burst"
e2e_shot burst-stopped root

# The window manager leaves Alt with a letter to the window: it types nothing into the ID box.
activate "$WINDOW" "the main window"
e2e_click "58 30" # Text3 in Picture6 at 4,2: 0,16 117x28
xdotool key --delay 60 alt+n alt+x alt+q alt+1
id=$(e2e_box_text "58 30")
[ "$id" = P001 ] || e2e_fail "Alt keys under $E2E_WM_NAME: the ID box holds '$id'"

# Alt+F4 in the main window: the program ends through its close request, which writes the
# settings; the stop request of the last close went with the burst.
activate "$WINDOW" "the main window"
xdotool key alt+F4
e2e_wait_gone "$E2E_PID" "Alt+F4 in the main window did not end the program"
E2E_PID=
[ "$E2E_STATUS" -eq 0 ] || e2e_fail "Alt+F4 in the main window: exit status $E2E_STATUS"
[ "$(e2e_profile_value rensya)" = 1 ] || e2e_fail "rensya is '$(e2e_profile_value rensya)', not 1"
[ "$(e2e_profile_value capture_time)" = 60 ] || e2e_fail "capture_time is not kept"
echo "PASS"
