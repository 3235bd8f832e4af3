#!/usr/bin/env bash
# The camera is busy (another program streams from it) when the station starts: the status line
# says so in Japanese, the format and source buttons are greyed and a still is refused. Once the
# other program lets go the camera comes up by itself: the buttons work and stills are taken.
source ./camera-lib.sh
vm_camera "$1"
gst-launch-1.0 v4l2src device="$NODE" ! video/x-raw,width=640,height=480 ! fakesink \
    > /tmp/holder.log 2>&1 &
holder=$!
sleep 2
vm_station 640 480 25 2
status=$(vm_wait_status '使用中' 20)
[[ ${status:0:1} =~ [[:ascii:]] ]] && e2e_fail "the busy camera is told in English first: $status"
! vm_dialog_opens ビデオ形式 "$FORMAT_BUTTON" || e2e_fail "Video_format works while the camera is busy"
e2e_focus
xdotool key ctrl+n
e2e_answer_message
[ "$(e2e_count '*.jpg')" -eq 0 ] || e2e_fail "a still was saved while the camera was busy"
kill $holder
wait $holder 2> /dev/null || true
vm_wait_status '使えるようになりました' 20 > /dev/null
vm_dialog_opens ビデオ形式 "$FORMAT_BUTTON" || e2e_fail "Video_format is still greyed once the camera is free"
vm_dialog_opens ビデオソース "$SOURCE_BUTTON" || e2e_fail "Video_Source is still greyed once the camera is free"
e2e_take_still
ok "busy told ('${status:0:40}…'), then the buttons and a still once free"
