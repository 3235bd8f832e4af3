#!/usr/bin/env bash
# On a desktop scaled by 2 (QT_SCALE_FACTOR=2) the clip window of a 640 x 480 capture is 1280 x
# 960 screen pixels, and the still fills it: each still pixel covers 2 x 2 screen pixels, so
# the window's picture halved is the still's file (but for the JPEG's quantisation).
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
export QT_SCALE_FACTOR=2
WORK=$E2E_ROOT/compare
mkdir -p "$WORK"
e2e_handoff 'P001,x,山田 花子'
e2e_launch
e2e_wait_main_window
e2e_take_still
still=$(ls -t "$HOME"/gazou/*.jpg | head -n 1)

CLIP=$(timeout 10 xdotool search --all --sync --onlyvisible --pid "$E2E_PID" --name '^Clip$' |
    head -n 1) || e2e_fail "the clip window did not appear"
[ -n "$CLIP" ] || e2e_fail "the clip window did not appear"
# Wholly on the screen, so that all of it can be read back.
xdotool windowmove --sync "$CLIP" 0 0
size=$(xdotool getwindowgeometry "$CLIP" | sed -n 's/^ *Geometry: \([0-9x]*\).*/\1/p')
[ "$size" = 1280x960 ] || e2e_fail "the clip window is $size screen pixels, not 1280x960"
sleep 0.5
e2e_shot clip-scaled "$CLIP"
import -window "$CLIP" "$WORK/clip.png" || e2e_fail "could not read the clip window"
convert "$WORK/clip.png" -crop 1280x960+0+0 +repage -scale 50% "$WORK/halved.png"
differing=$(compare -metric AE -fuzz 12% "$WORK/halved.png" "$still" null: 2>&1 || true)
differing=${differing%% *}
# 640 x 480 = 307200 pixels; a still drawn in one corner differs in three quarters of them.
[ "$differing" -lt 3000 ] ||
    e2e_fail "the clip window halved differs from the still in $differing pixels (clip-scaled)"
e2e_stop
echo "PASS: the still fills the clip window at the desktop's scale"
