#!/usr/bin/env bash
# A burst into a save folder on a share whose syncs stall: the preview keeps moving, Alt+S
# stops the burst and its closing pause ends while the share still holds the stills taken in
# the stall, and once the share lets go the stills it held are all in the folder, whole.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_share 500
BACKING=$E2E_SHARE_BACKING
PREVIEW="4 56 320 240" # VideoCap1, in the main window's client area
printf '[Tavrelo]\r\nMy_Save_Path_root=%s\r\nrensya=1\r\ncapture_time=60\r\nclip_open_on_off=0\r\nsound_off=1\r\n' \
    "$HOME/gazou" > "$STATION/tavrelo.ini"
e2e_handoff 'P001,x,山田 花子'
e2e_start
e2e_look burst-mode "$E2E_CAPTION"

e2e_focus
xdotool key alt+r
e2e_wait_count '*.jpg' 5 "Alt+R started no burst" "$BACKING"
e2e_share_control "stall fsync 60000"
# Stills go on being taken while the share holds their syncs.
synced_before=$(e2e_count '*.jpg' "$BACKING")
sleep 1.5
e2e_expect_moving "$PREVIEW" 3 "the preview while the share stalls"
e2e_focus
xdotool key alt+s
e2e_wait_look "$E2E_CAPTION" burst-mode "the burst did not close while the share stalls"
grep -q '^stall fsync' "$HOME/gazou/.sharefs" || e2e_fail "the stall ended before the burst closed"
held=$(e2e_count '*.jpg' "$BACKING")

e2e_share_control "stall off"
taken=$(e2e_wait_settled '*.jpg' "the burst's saves after the stall")
[ "$taken" -gt "$((held + 5))" ] ||
    e2e_fail "only $held stills before and $taken after the share let go: the burst stopped in the stall"
# Nothing else is left: no file under a hidden name, nothing cut off.
[ "$(find "$BACKING" -mindepth 1 | wc -l)" -eq "$taken" ] ||
    e2e_fail "the folder holds $(find "$BACKING" -mindepth 1 -printf '%f ') for $taken stills"
for f in "$BACKING"/*.jpg; do
    [ "$(tail -c 2 "$f" | od -An -tx1 | tr -d ' ')" = ffd9 ] || e2e_fail "$(basename "$f") is cut off"
done
e2e_stop
echo "PASS: a stalled share holds no key and loses no still ($taken stills)"
