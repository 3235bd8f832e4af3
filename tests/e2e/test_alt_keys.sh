#!/usr/bin/env bash
# Alt with a key types nothing into a text box of the real window, as on Windows: Alt+N, Alt+X,
# Alt+Q, Alt+1 (and Alt+Backspace, which a Qt box would take as an undo) leave the patient ID,
# the capture time and the save folder as they were, with no message, and the save folder that
# the exit writes to the profile is the one shown. Ctrl with the keypad's decimal key (Num Lock
# off: KP_Delete) takes a still from the ID box without deleting a word of it. Plain keys and
# AltGr (a German layout's AltGr+Q is "@") still type.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
SAVE=$HOME/gazou
printf '[Tavrelo]\r\ncapture_time=7\r\nMy_Save_Path_root=%s\r\n' "$SAVE" > "$STATION/tavrelo.ini"
e2e_handoff 'P000123,20261222,山田 花子'
ID_BOX="58 30"         # Text3 in Picture6 at 4,2: 0,16 117x28
CAPTURE_TIME="537 153" # Text11 in Picture4 at 328,142: 190,2 39x19
SAVE_BOX="504 31"      # Text5 in Picture2 at 328,0: 76,22 201x18
ALT_KEYS="alt+n alt+x alt+q alt+1 alt+BackSpace"
e2e_start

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

# Clicks into a box (the caret lands inside its text), types a digit so that an undo would have
# something to take back, removes it again, then presses the Alt keys.
alt_keys_in() {
    e2e_focus
    e2e_click "$1"
    xdotool key End 9 BackSpace
    # shellcheck disable=SC2086
    xdotool key --delay 60 $ALT_KEYS
}

for box in "$ID_BOX:P000123:the patient ID" "$CAPTURE_TIME:7:the capture time" \
    "$SAVE_BOX:$SAVE:the save folder"; do
    IFS=: read -r where text what <<< "$box"
    alt_keys_in "$where"
    no_message "Alt keys in $what brought a message"
    expect_text "$where" "$text" "Alt keys in $what"
done
e2e_shot after-alt-keys

# The still key with Num Lock off, pressed in the ID box: a still, and the ID stays whole.
e2e_focus
e2e_click "$ID_BOX"
xdotool key Home ctrl+KP_Delete
e2e_wait_count '*.jpg' 1 "Ctrl with the keypad's decimal key in the ID box"
expect_text "$ID_BOX" P000123 "Ctrl with the keypad's decimal key in the ID box"

# Typing goes on: a plain key, and AltGr on a layout that has it.
e2e_focus
e2e_click "$ID_BOX"
xdotool key End 4
expect_text "$ID_BOX" P0001234 "a plain 4 typed at the end of the ID"
setxkbmap -layout de || e2e_fail "could not set a German keyboard layout"
e2e_focus
e2e_click "$ID_BOX"
xdotool key End
xdotool keydown ISO_Level3_Shift key q keyup ISO_Level3_Shift
expect_text "$ID_BOX" P0001234@ "AltGr+Q on a German layout"
setxkbmap -layout us
e2e_focus
e2e_click "$ID_BOX"
xdotool key End BackSpace BackSpace
expect_text "$ID_BOX" P000123 "two backspaces"

# The exit writes the save folder the box shows, unchanged by the Alt keys.
e2e_exit_button
[ "$(e2e_profile_value My_Save_Path_root)" = "$SAVE" ] ||
    e2e_fail "the profile holds the save folder '$(e2e_profile_value My_Save_Path_root)'"
[ "$(e2e_profile_value capture_time)" = 7 ] ||
    e2e_fail "the profile holds the capture time '$(e2e_profile_value capture_time)'"
echo "PASS"
