#!/usr/bin/env bash
# unplug.sh vivid preview|movie: the camera is unplugged (its driver unbound) during the preview
# or during a movie, and plugged back in under other nodes (another program kept its own open). The
# station tells it in Japanese first, keeps no descriptor of the removed node, finds the camera
# again within a few seconds, and the next still and movie work.
source ./camera-lib.sh
vm_camera "$1"
secs=2
[ "$2" = movie ] && secs=8
vm_station 640 480 25 $secs
sleep 1
[ -n "$(vm_video_fds)" ] || e2e_fail "the station holds no descriptor of $NODE while it streams"
old=$NODE
vm_hold_node
if [ "$2" = movie ]; then
    e2e_focus
    xdotool key alt+r
    sleep 2
    vm_unplug
    # The movie's failure message names the camera's fault as the station logs it (a message
    # box's text cannot be read from outside).
    e2e_answer_message
    told=$(grep -a 'failed: ' "$E2E_ROOT/station.log" | tail -n 1 | sed 's/.*failed: //')
    [ -n "$told" ] || e2e_fail "the station gave no reason for the failed movie"
    [[ ${told:0:1} =~ [[:ascii:]] ]] && e2e_fail "the failure's reason is English first: $told"
    [ "$(e2e_count '*.avi')" -eq 0 ] || e2e_fail "a movie was saved although the camera went away"
else
    vm_unplug
    told=$(vm_wait_status '外され' 10)
    [[ ${told:0:1} =~ [[:ascii:]] ]] && e2e_fail "the unplug is told in English first: $told"
fi
sleep 1
left=$(vm_video_fds)
[ -z "$left" ] || e2e_fail "the station still holds $left after the unplug"
vm_plug
[ "$NODE" != "$old" ] || e2e_fail "the camera came back at $old: the scenario wants another node"
back=$(date +%s)
vm_wait_status '使えるようになりました' 15 > /dev/null
took=$(($(date +%s) - back))
[ -z "$(vm_video_fds | grep deleted)" ] || e2e_fail "the station holds a removed node: $(vm_video_fds)"
e2e_take_still
movie=$(vm_movie)
sleep 0.5
read -r size fourcc fps length chunks distinct <<< "$(vm_avi "$movie")"
want=$((25 * secs))
[ "$length $chunks" = "$want $want" ] ||
    e2e_fail "the movie after the replug has $length frames ($chunks chunks), not $want"
kill "$VM_HOLDER" 2> /dev/null || true
ok "told '${told:0:50}…'; no descriptor left; found again at $NODE (was $old) after ${took} s; still and movie work"
