#!/usr/bin/env bash
# rate.sh vivid|mjpeg: a movie at a rate the camera cannot reach keeps the rate asked, and the
# status line says how many frames a second the camera gave; where a mode of the camera reaches
# the rate, that mode is used and the movie's frames are all distinct.
source ./camera-lib.sh
vm_camera "$1"
[ "$1" = mjpeg ] && vm_producer 640 480 15
case $1 in
vivid) camera_fps=25 ;;
mjpeg) camera_fps=15 ;;
esac
vm_station 640 480 30 4
e2e_focus
xdotool key alt+r
told=$(vm_wait_status "毎秒 ${camera_fps}" 15)
[[ ${told:0:1} =~ [[:ascii:]] ]] && e2e_fail "the shortfall is told in English first: $told"
movie=$(vm_movie)
sleep 0.5
read -r size fourcc fps length chunks distinct <<< "$(vm_avi "$movie")"
[ "$fps $length" = "30 120" ] || e2e_fail "the movie is $fps fps, $length frames; asked 30 fps, 120"
result="30 fps asked of a ${camera_fps} fps camera: 120 frames, $distinct distinct, told '${told:0:60}'"
if [ "$1" = vivid ]; then
    # vivid gives 1280 x 720 at 12.5 fps at most, but 640 x 360 at 40: a 25 fps movie takes that.
    vm_restart 1280 720 25 2
    movie=$(vm_movie)
    sleep 0.5
    read -r size fourcc fps length chunks distinct <<< "$(vm_avi "$movie")"
    [ "$size $fps $length" = "1280x720 25 50" ] || e2e_fail "the movie is $size, $fps fps, $length frames"
    # Taken from 1280 x 720 at 12.5 it gave 24-26; the emulated guest now and then runs the
    # driver's own frame late, so four in five distinct show the faster mode.
    [ "$distinct" -ge 40 ] || e2e_fail "1280 x 720 at 25 fps: $distinct distinct frames of 50"
    result="$result; 1280x720 at 25 fps: $distinct distinct of 50"
fi
ok "$result"
