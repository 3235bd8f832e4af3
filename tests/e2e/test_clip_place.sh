#!/usr/bin/env bash
# The clip window's place: each still saves where the clip window stands, the exit saves it
# once more while the clip window is open, and the next start's first still brings it back
# there. The main window's place is restored at the next start too.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_handoff 'P000123,20261222,山田 花子'

clip_window() {
    CLIP=$(timeout 10 xdotool search --all --sync --onlyvisible --pid "$E2E_PID" --name '^Clip$' |
        head -n 1) || e2e_fail "the clip window did not appear"
    [ -n "$CLIP" ] || e2e_fail "the clip window did not appear"
}

expect_place() {
    local window=$1 want=$2 what=$3 have
    for _ in $(seq 20); do
        have=$(e2e_window_origin "$window")
        [ "$have" = "$want" ] && return 0
        sleep 0.1
    done
    e2e_fail "$what is at $have, not $want"
}

e2e_launch
e2e_wait_main_window
xdotool windowmove "$WINDOW" 40 30
expect_place "$WINDOW" "40 30" "the main window"
e2e_take_still
clip_window
sleep 0.5
e2e_shot clip-first-still "$CLIP"

# A still saves the clip window's place where it stands.
xdotool windowmove "$CLIP" 700 120
expect_place "$CLIP" "700 120" "the moved clip window"
e2e_take_still
[ "$(e2e_profile_value Left1)" = 700 ] || e2e_fail "the still saved Left1='$(e2e_profile_value Left1)'"
[ "$(e2e_profile_value Top1)" = 120 ] || e2e_fail "the still saved Top1='$(e2e_profile_value Top1)'"

# Moved again after the last still: the exit keeps the new place, the clip window being open.
xdotool windowmove "$CLIP" 760 200
expect_place "$CLIP" "760 200" "the clip window moved again"
e2e_shot screen-before-exit root
e2e_exit_button
[ "$(e2e_profile_value Left1)" = 760 ] || e2e_fail "the exit saved Left1='$(e2e_profile_value Left1)'"
[ "$(e2e_profile_value Top1)" = 200 ] || e2e_fail "the exit saved Top1='$(e2e_profile_value Top1)'"

# The next start: the main window where it was, the clip window with the first still where it was.
e2e_launch
e2e_wait_main_window
expect_place "$WINDOW" "40 30" "the main window after the restart"
e2e_take_still
clip_window
expect_place "$CLIP" "760 200" "the clip window after the restart"
sleep 0.5
e2e_shot screen-after-restart root
e2e_shot clip-after-restart "$CLIP"
e2e_exit_button
echo "PASS: window and clip window places kept"
