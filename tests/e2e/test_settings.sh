#!/usr/bin/env bash
# Settings typed and clicked in the real window: the frame rate rule refuses 120 typed key by
# key, a fractional capture time is kept as typed, and the check boxes' states reach the
# profile at exit and survive the next start.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_handoff 'P000123,20261222,山田 花子'

FRAME_RATE="534 127"   # Text2 in Picture3 at 328,116: 194,2 25x18
CAPTURE_TIME="537 153" # Text11 in Picture4 at 328,142: 190,2 39x19
BURST_MODE="354 126"   # Check1 in Picture3: 6,-2 81x25
SILENT="598 101"       # Check6 in Picture1 at 328,92: 260,-2 50x22
EXIT_BUTTON="491 281"  # Command6

click() {
    # shellcheck disable=SC2086
    xdotool mousemove --window "$WINDOW" $1 click 1
}

exit_and_wait() {
    e2e_focus
    click "$EXIT_BUTTON"
    e2e_answer_chart_message
    e2e_wait_gone "$E2E_PID" "the exit button did not end the program"
    E2E_PID=
}

value_of() {
    tr -d '\r' < "$STATION/tavrelo.ini" | sed -n "s/^$1=//p"
}

e2e_start
e2e_focus
click "$FRAME_RATE"
xdotool key --window "$WINDOW" ctrl+a
xdotool type --window "$WINDOW" --delay 50 120
e2e_shot frame-rate-120 root
e2e_answer_message
e2e_focus
click "$CAPTURE_TIME"
xdotool key --window "$WINDOW" ctrl+a
xdotool type --window "$WINDOW" --delay 50 2.5
click "$BURST_MODE"
click "$SILENT"
sleep 0.3
e2e_shot settings-changed
exit_and_wait

[ "$(value_of Frame_Rate)" = 15 ] || e2e_fail "Frame_Rate is '$(value_of Frame_Rate)', not 15"
[ "$(value_of capture_time)" = 2.5 ] ||
    e2e_fail "capture_time is '$(value_of capture_time)', not 2.5"
[ "$(value_of rensya)" = 1 ] || e2e_fail "rensya is '$(value_of rensya)', not 1"
[ "$(value_of sound_off)" = 1 ] || e2e_fail "sound_off is '$(value_of sound_off)', not 1"

# The next start assigns the stored values to the controls and ends with the same settings.
before=$(tr -d '\r' < "$STATION/tavrelo.ini" | grep -vE '^(Left|Right|Top|Bottom|showCmd)=')
e2e_start
exit_and_wait
after=$(tr -d '\r' < "$STATION/tavrelo.ini" | grep -vE '^(Left|Right|Top|Bottom|showCmd)=')
[ "$before" = "$after" ] || e2e_fail "the settings changed over a start: $before / $after"
echo "PASS: settings typed and clicked"
