#!/usr/bin/env bash
# A profile written on a station with a larger or a second screen: the places it holds for the
# main window and the clip window lie beyond this 1280 x 1024 screen. Both windows come up on
# the screen at their own size, and the end keeps the places where the windows were seen.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_handoff 'P000123,20261222,山田 花子'
printf '[Tavrelo]\r\nclip_open_on_off=1\r\nLeft=4000\r\nTop=3000\r\nRight=4660\r\nBottom=3350\r\nshowCmd=1\r\nLeft1=4000\r\nTop1=3000\r\n' \
    > "$STATION/tavrelo.ini"

# "X Y W H" of a window as the X server has it.
geometry() {
    xdotool getwindowgeometry "$1" | tr -d ' ' |
        sed -n 's/^Position:\(-\{0,1\}[0-9]*\),\(-\{0,1\}[0-9]*\).*/\1 \2/p;s/^Geometry:\([0-9]*\)x\([0-9]*\)$/\1 \2/p' |
        tr '\n' ' '
}

# Fails unless the window lies wholly on the 1280 x 1024 screen.
expect_on_screen() {
    local window=$1 what=$2 x y w h
    read -r x y w h <<< "$(geometry "$window")"
    [ -n "$h" ] || e2e_fail "no geometry for $what"
    { [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 1024 ]; } ||
        e2e_fail "$what is at $x,$y ($w x $h), off the 1280 x 1024 screen"
    echo "$what at $x,$y ($w x $h)"
}

e2e_launch
e2e_wait_main_window
expect_on_screen "$WINDOW" "the main window"
read -r _ _ main_w main_h <<< "$(geometry "$WINDOW")"
[ "$main_w x $main_h" = "654 x 321" ] || e2e_fail "the main window is $main_w x $main_h, not 654 x 321"

e2e_take_still
CLIP=$(timeout 10 xdotool search --all --sync --onlyvisible --pid "$E2E_PID" --name '^Clip$' |
    head -n 1) || e2e_fail "the clip window did not appear"
[ -n "$CLIP" ] || e2e_fail "the clip window did not appear"
expect_on_screen "$CLIP" "the clip window"
read -r _ _ clip_w clip_h <<< "$(geometry "$CLIP")"
[ "$clip_w x $clip_h" = "640 x 480" ] || e2e_fail "the clip window is $clip_w x $clip_h, not 640 x 480"
e2e_shot screen root

# The clip window stands over the exit button: the end comes as a log-out's would, through
# the close request.
e2e_stop
left=$(e2e_profile_value Left)
top=$(e2e_profile_value Top)
{ [ "$left" -ge 0 ] && [ "$left" -lt 1280 ] && [ "$top" -ge 0 ] && [ "$top" -lt 1024 ]; } ||
    e2e_fail "the end saved the main window at $left,$top"
left1=$(e2e_profile_value Left1)
[ "$left1" -ge 0 ] && [ "$left1" -lt 1280 ] || e2e_fail "the end saved the clip window at Left1=$left1"
echo "PASS: windows placed beyond the screen come up on it"
