#!/usr/bin/env bash
# The station on the simulated USB camera at the profile's 1280 x 720: the preview moves, a
# still from the camera's Motion JPEG mode is written at 1280 x 720, a 2 s movie at 30 fps has
# exactly 60 frames that are the camera's own JPEG frames (4:2:2, as the camera encodes them; a
# re-encode would give 4:2:0), and the size stays the profile's, not capture.ini's.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
printf '[capture]\r\nsource=test-camera\r\n' > "$STATION/capture.ini"
printf '[Tavrelo]\r\nVideoWidth=1280\r\nVideoHeight=720\r\nrensya=0\r\ncapture_time=2\r\nFrame_Rate=30\r\n' > "$STATION/tavrelo.ini"
e2e_handoff 'P000123,20261222,山田 花子'
PREVIEW="4 56 320 240" # VideoCap1

e2e_start
# The preview moves: on a loaded machine the camera's frames may come slowly, so the part
# has a while to change from its first look.
sleep 1
e2e_look hd0 "$PREVIEW"
e2e_wait_look "$PREVIEW" hd0 "the camera's preview does not move" other

e2e_focus
xdotool key ctrl+n
still=$(e2e_wait_for_file "$HOME/gazou/*.jpg")
sleep 0.5 # the writer creates the file, then fills it
size=$(identify -format '%wx%h' "$still")
[ "$size" = "1280x720" ] || e2e_fail "the still is $size, not 1280x720"
e2e_shot still

e2e_focus
xdotool key alt+r
movie=$(e2e_wait_for_file "$HOME/gazou/*.avi")
e2e_shot movie
e2e_check_avi "$movie" 30 60
# The first frame chunk of the clip, right after its "movi" list's type, as the camera sent it.
movi=$(LC_ALL=C grep -obUa 'movi' "$movie" | head -n 1 | cut -d: -f1 || true)
[ -n "$movi" ] || e2e_fail "$movie has no movi list"
chunk=$((movi + 4))
dd if="$movie" of="$E2E_ROOT/frame.jpg" bs=1 skip=$((chunk + 8)) \
    count="$(e2e_u32 "$movie" $((chunk + 4)))" 2>/dev/null
frame=$(identify -format '%wx%h %[jpeg:sampling-factor]' "$E2E_ROOT/frame.jpg")
[ "$frame" = "1280x720 2x1,1x1,1x1" ] ||
    e2e_fail "the movie's first frame is '$frame', not the camera's own 1280x720 4:2:2 JPEG"

e2e_stop
grep -q "VideoWidth=1280" "$STATION/tavrelo.ini" || e2e_fail "the profile lost the capture size"
if grep -qi "width" "$STATION/capture.ini"; then
    e2e_fail "capture.ini keeps a size: $(cat "$STATION/capture.ini")"
fi
echo "PASS"
