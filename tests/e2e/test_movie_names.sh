#!/usr/bin/env bash
# A movie meets a link to nothing at its name and is saved in a shared save folder: the link (a
# name the name search may take for free) is left alone and the movie goes under the next name,
# which the status line reports; the movie has the mode and group of any file newly made in the
# save folder (a group's setgid folder and a umask of 002 here), not the capture file's 0600, and
# the capture file's folder stays private.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
SAVE=$HOME/gazou
if [ "$(id -u)" -eq 0 ]; then
    chgrp nogroup "$SAVE" # a group of its own, which the folder hands to what is made in it
    chmod 2775 "$SAVE"
fi
printf '[Tavrelo]\r\nrensya=0\r\ncapture_time=1\r\nFrame_Rate=10\r\nsound_off=1\r\n' \
    > "$STATION/tavrelo.ini"
e2e_handoff 'P001,x,山田 花子'
umask 002
e2e_start

# Links to nothing under the names from two seconds ago to 30 seconds from now, whichever of
# them the recording begins in.
now=$(date +%s)
for t in $(seq $((now - 2)) $((now + 30))); do
    ln -s "$E2E_ROOT/nothing-here" "$SAVE/$(date -d "@$t" +%H%M%S).avi"
done
links=$(find "$SAVE" -type l | sort)
e2e_focus
xdotool key alt+r
movie=$(e2e_wait_for_file "$SAVE/*_01.avi")
[ "$(find "$SAVE" -type l | sort)" = "$links" ] || e2e_fail "a link at a movie's name changed"
[ ! -e "$E2E_ROOT/nothing-here" ] || e2e_fail "the movie was written through a link"
e2e_check_avi "$movie" 10 10
STATUS_LINE="300 308" # Text4 at 4,298: 648x20
for _ in $(seq 50); do
    status=$(e2e_box_text "$STATUS_LINE")
    [ "$status" = "${movie}を保存しました。" ] && break
    sleep 0.2
done
[ "$status" = "${movie}を保存しました。" ] || e2e_fail "the status line reads '$status' after $movie"
! xdotool search --all --onlyvisible --pid "$E2E_PID" --name '^Tavrelo$' > /dev/null 2>&1 ||
    e2e_fail "a message box is open after the movie"

: > "$SAVE/reference"
[ "$(stat -c '%a %G' "$movie")" = "$(stat -c '%a %G' "$SAVE/reference")" ] ||
    e2e_fail "the movie is $(stat -c '%a %G' "$movie"), a new file $(stat -c '%a %G' "$SAVE/reference")"
rm -f "$SAVE/reference"
[ "$(stat -c '%a' "$HOME/.cache/tavrelo")" = 700 ] || e2e_fail "the capture folder is not private"
e2e_shot movie-beside-link

kill -0 "$E2E_PID" || e2e_fail "the station ended"
echo "PASS"
