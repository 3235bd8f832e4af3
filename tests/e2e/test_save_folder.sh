#!/usr/bin/env bash
# The start-up's offer to create a missing save folder. OK creates it and the window comes up
# with no further message. Cancel brings the advice to create one beforehand, then the window
# comes up with the folder still missing, and a still then says so and writes nothing.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_handoff 'P000123,20261222,山田 花子'
SAVE=$HOME/gazou

# The station must not come up past a message: its main window may be mapped under the box.
no_more_messages() {
    sleep 1
    if xdotool search --all --onlyvisible --pid "$E2E_PID" --name '^Tavrelo$' >/dev/null 2>&1; then
        e2e_shot unexpected-message root
        e2e_fail "$1"
    fi
}

# OK: the folder is made.
rmdir "$SAVE"
e2e_launch
box=$(e2e_wait_message)
e2e_shot ok-prompt "$box"
e2e_answer "$box" Return
e2e_wait_main_window
[ -d "$SAVE" ] || e2e_fail "OK did not create $SAVE"
no_more_messages "a message followed OK"
e2e_shot ok-main-window
e2e_exit_button
[ "$(e2e_profile_value My_Save_Path_root)" = "$SAVE" ] || e2e_fail "the save folder setting changed"

# Cancel: the advice, then the window, and the folder is still missing.
rmdir "$SAVE"
e2e_launch
box=$(e2e_wait_message)
e2e_shot cancel-prompt "$box"
e2e_answer "$box" Escape
advice=$(e2e_wait_message "$box")
e2e_shot cancel-advice "$advice"
[ ! -e "$SAVE" ] || e2e_fail "Cancel created $SAVE"
e2e_answer "$advice" Return
e2e_wait_main_window
no_more_messages "a message followed the advice"
[ ! -e "$SAVE" ] || e2e_fail "the folder appeared after Cancel"
e2e_shot cancel-main-window

# A still into the missing folder is refused with a message, and makes no folder.
e2e_focus
xdotool key ctrl+n
refusal=$(e2e_wait_message)
e2e_shot still-refused "$refusal"
e2e_answer "$refusal" Return
[ ! -e "$SAVE" ] || e2e_fail "the still made the save folder"
kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "the station ended"
e2e_exit_button
echo "PASS: save folder prompt answered OK and Cancel"
