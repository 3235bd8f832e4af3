#!/usr/bin/env bash
# The station killed (SIGKILL) while stills wait on a share that holds their syncs: the stills
# told saved before are in the folder, whole, and none of those still waiting shows under a
# still's name, then or after the share lets go.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_share
BACKING=$E2E_SHARE_BACKING
printf '[Tavrelo]\r\nMy_Save_Path_root=%s\r\nsound_off=1\r\nclip_open_on_off=0\r\n' "$HOME/gazou" \
    > "$STATION/tavrelo.ini"
e2e_handoff 'P001,x,山田 花子'
e2e_start

e2e_take_still
e2e_take_still
# Told once its name is on the disk: the folder's sync follows the name at once.
for _ in $(seq 50); do
    [ "$(e2e_share_count fsyncdir)" -ge 2 ] && break
    sleep 0.1
done
sleep 0.5
told=$(cd "$BACKING" && ls -- *.jpg | sort)

synced=$(e2e_share_count fsync)
e2e_share_control "stall fsync 60000"
e2e_focus
xdotool key ctrl+n
xdotool key ctrl+n
xdotool key ctrl+n
# The first is held in its sync, the others wait behind it.
for _ in $(seq 50); do
    [ "$(e2e_share_count fsync)" -gt "$synced" ] && break
    sleep 0.1
done
[ "$(e2e_share_count fsync)" -gt "$synced" ] || e2e_fail "the stills taken in the stall did not reach the share"
sleep 0.5
kill -KILL "$E2E_PID"
# The killed process's files are closed only once the share answers their syncs.
e2e_share_control "stall off"
wait "$E2E_PID" 2>/dev/null || true
E2E_PID=

now=$(cd "$BACKING" && ls -- *.jpg | sort)
[ "$now" = "$told" ] || e2e_fail "after the kill the folder holds $(echo $now), before it $(echo $told)"
for f in "$BACKING"/*.jpg; do
    [ "$(tail -c 2 "$f" | od -An -tx1 | tr -d ' ')" = ffd9 ] || e2e_fail "$(basename "$f") is cut off"
done
echo "PASS: a kill while stills wait on the share loses only the stills not yet told"
