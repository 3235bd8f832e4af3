#!/usr/bin/env bash
# A movie in a real X session on the test pattern: Alt+R in movie mode records 2 s at 15 fps and
# saves an AVI of exactly 30 frames at 15 fps, named after the exam clock when it began; Alt+R
# while it records starts nothing; the caption reads "（停止）" until the closing pause is over;
# a second recording in the same second never replaces the first.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
SAVE=$HOME/gazou
printf '[Tavrelo]\r\nrensya=0\r\ncapture_time=2\r\nFrame_Rate=15\r\n' > "$STATION/tavrelo.ini"
e2e_handoff 'P001,x,山田 花子'
e2e_start

e2e_look movie-mode "$E2E_CAPTION"
e2e_shot movie-mode
e2e_focus
started=$(date +%s)
xdotool key alt+r
e2e_wait_look "$E2E_CAPTION" movie-mode "the caption did not change when the movie started" other
e2e_shot recording
# A second Alt+R while the movie runs is handled at the latest in its closing pause: nothing.
e2e_focus
xdotool key alt+r
first=$(e2e_wait_for_file "$SAVE/*.avi")
name=$(basename "$first")
[[ $name =~ ^[0-9]{6}\.avi$ ]] || e2e_fail "unexpected movie name $name"
# Named after the clock when the recording began: within a second of the key press.
ok=
for t in $((started - 1)) "$started" $((started + 1)) $((started + 2)); do
    [ "$name" = "$(date -d "@$t" +%H%M%S).avi" ] && ok=1
done
[ -n "$ok" ] || e2e_fail "$name is not the time of the key press ($(date -d "@$started" +%H%M%S))"
e2e_wait_look "$E2E_CAPTION" movie-mode "the caption is not 動画取込 after the movie"
e2e_check_avi "$first" 15 30
STATUS_LINE="300 308" # Text4 at 4,298: 648x20
status=$(e2e_box_text "$STATUS_LINE")
[ "$status" = "${first}を保存しました。" ] || e2e_fail "the status line reads '$status' after $first"
e2e_shot movie-saved
# Had the Alt+R given during the movie started another, it would be recording now.
sleep 1
e2e_look after-movie "$E2E_CAPTION"
e2e_same_look after-movie movie-mode || e2e_fail "Alt+R during the movie started another movie"
[ "$(e2e_count '*.avi')" -eq 1 ] || e2e_fail "Alt+R during the movie saved a second movie"

# The name taken already (a clip of another day at that time): the movie goes beside it as
# hhmmss_01.avi and the earlier clip stays as it was. Clips of another day stand under the names
# from two seconds ago (the exam clock's text moves on once a second, so it may lag behind) to
# 30 seconds from now, whichever of them the recording begins in; the first movie's name stays.
now=$(date +%s)
for t in $(seq $((now - 2)) $((now + 30))); do
    [ "$(date -d "@$t" +%H%M%S).avi" = "$name" ] && continue
    echo "another day $t" > "$SAVE/$(date -d "@$t" +%H%M%S).avi"
done
earlier=$(cd "$SAVE" && md5sum ./*.avi)
e2e_focus
xdotool key alt+r
e2e_wait_look "$E2E_CAPTION" movie-mode "the caption did not change when the second movie started" other
e2e_wait_look "$E2E_CAPTION" movie-mode "the caption is not 動画取込 after the second movie"
second=$(find "$SAVE" -name '*_01.avi' | head -n 1)
[ -n "$second" ] || e2e_fail "the second movie was not saved beside the clip of its name: $(ls "$SAVE")"
[ "$(e2e_count '*.avi')" -eq $(($(echo "$earlier" | wc -l) + 1)) ] ||
    e2e_fail "one movie more expected: $(ls "$SAVE")"
[ "$(cd "$SAVE" && md5sum $(echo "$earlier" | awk '{print $2}'))" = "$earlier" ] ||
    e2e_fail "a clip already in the save folder was changed"
e2e_check_avi "$second" 15 30
status=$(e2e_box_text "$STATUS_LINE")
[ "$status" = "${second}を保存しました。" ] || e2e_fail "the status line reads '$status' after $second"
e2e_shot second-movie-saved

kill -0 "$E2E_PID" || e2e_fail "the station ended"
echo "PASS"
