#!/usr/bin/env bash
# The range rules of the capture time and the frame rate boxes, typed key by key in the real
# window: a number outside the range brings the range message and the reset value, a text that
# is no number first the failure's description with the critical icon, then the range message.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_handoff 'P000123,20261222,山田 花子'
FRAME_RATE="534 127"   # Text2 in Picture3 at 328,116: 194,2 25x18
CAPTURE_TIME="537 153" # Text11 in Picture4 at 328,142: 190,2 39x19

# Red pixels in a screenshot: the critical icon is the only red on a message box.
red_pixels() {
    convert "$1" -fx '(r > 0.6 && g < 0.35 && b < 0.35) ? 1 : 0' -format '%[fx:mean*w*h]' info:
}

# Expects a message box, with the critical icon or without; saves it and answers it.
expect_box() {
    local name=$1 critical=$2 box shot red
    shift 2
    box=$(e2e_wait_message "$@")
    sleep 0.3
    e2e_shot "$name" "$box"
    shot=$(ls "$E2E_OUTPUT"/*-"$name".png)
    red=$(red_pixels "$shot")
    if [ "$critical" = critical ]; then
        awk -v r="$red" 'BEGIN { exit !(r > 20) }' || e2e_fail "$name: no critical icon"
    else
        awk -v r="$red" 'BEGIN { exit !(r < 1) }' || e2e_fail "$name: an icon where none belongs"
    fi
    e2e_answer "$box" Return
    LAST_BOX=$box
}

# Types a text over a box's selected text, key by key, through XTEST to the focused box.
type_into() {
    e2e_focus
    e2e_click "$1"
    xdotool key ctrl+a
    xdotool type --delay 80 "$2"
}

no_message() {
    sleep 0.5
    ! xdotool search --all --onlyvisible --pid "$E2E_PID" --name '^Tavrelo$' >/dev/null 2>&1 ||
        e2e_fail "$1"
}

expect_text() {
    local have
    have=$(e2e_box_text "$1")
    [ "$have" = "$2" ] || e2e_fail "$3: the box holds '$have', not '$2'"
}

e2e_launch
e2e_wait_main_window

# 9, 90 and 900 pass; 9001 is refused and the box shows 5.
type_into "$CAPTURE_TIME" 9001
expect_box capture-time-9001 plain
expect_text "$CAPTURE_TIME" 5 "capture time 9001"
no_message "a second message after 9001"

type_into "$CAPTURE_TIME" 0
expect_box capture-time-0 plain
expect_text "$CAPTURE_TIME" 5 "capture time 0"

# Clearing the box: the text is no number.
e2e_focus
e2e_click "$CAPTURE_TIME"
xdotool key ctrl+a BackSpace
expect_box capture-time-empty-failure critical
expect_box capture-time-empty-range plain "$LAST_BOX"
expect_text "$CAPTURE_TIME" 5 "capture time cleared"

type_into "$CAPTURE_TIME" 2.5
no_message "2.5 seconds was refused"
expect_text "$CAPTURE_TIME" 2.5 "capture time 2.5"

# 3 passes, 31 is refused and the box shows 15; letters fail as no number.
type_into "$FRAME_RATE" 31
expect_box frame-rate-31 plain
expect_text "$FRAME_RATE" 15 "frame rate 31"
type_into "$FRAME_RATE" a
expect_box frame-rate-letters-failure critical
expect_box frame-rate-letters-range plain "$LAST_BOX"
expect_text "$FRAME_RATE" 15 "frame rate a"
type_into "$FRAME_RATE" 30
no_message "30 frames per second was refused"
e2e_shot main-window

e2e_exit_button
[ "$(e2e_profile_value capture_time)" = 2.5 ] ||
    e2e_fail "capture_time is '$(e2e_profile_value capture_time)', not 2.5"
[ "$(e2e_profile_value Frame_Rate)" = 30 ] ||
    e2e_fail "Frame_Rate is '$(e2e_profile_value Frame_Rate)', not 30"
echo "PASS: capture time and frame rate range messages"
