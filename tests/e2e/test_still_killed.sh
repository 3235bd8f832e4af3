#!/usr/bin/env bash
# The station killed in the middle of a still's write: a file-size limit set on the running
# station makes the kernel end it (SIGXFSZ) as the still's bytes pass the limit. No still, whole
# or cut off, is left under a still's name, nor anything else in the save folder; the next start
# takes its stills as ever.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
SAVE=$HOME/gazou
# No profile write with each still (the clip window's place) that the limit could meet first.
printf '[Tavrelo]\r\nMy_Save_Path_root=%s\r\nsound_off=1\r\nclip_open_on_off=0\r\n' "$SAVE" \
    > "$STATION/tavrelo.ini"
e2e_handoff 'P001,x,山田 花子'
e2e_start

prlimit --pid "$E2E_PID" --core=0: --fsize=1024: || e2e_fail "cannot limit the station's files"
e2e_focus
xdotool key ctrl+n
e2e_wait_gone "$E2E_PID" "the station was not ended by the file-size limit"
E2E_PID=
[ "$E2E_STATUS" -eq $((128 + $(kill -l XFSZ))) ] ||
    e2e_fail "the station ended with status $E2E_STATUS, not by the file-size limit"
left=$(find "$SAVE" -mindepth 1 -printf '%f (%s bytes) ')
[ -z "$left" ] || e2e_fail "left in the save folder after the kill: $left"

# The next start takes a whole still under the first name of its second.
e2e_start
e2e_focus
xdotool key ctrl+n
# Its name appears only with the whole still under it.
still=$(e2e_wait_for_file "$SAVE/*_00.jpg")
[ "$(head -c 2 "$still" | od -An -tx1 | tr -d ' ')" = ffd8 ] &&
    [ "$(tail -c 2 "$still" | od -An -tx1 | tr -d ' ')" = ffd9 ] ||
    e2e_fail "$(basename "$still") is not a whole JPEG"
e2e_stop
echo "PASS: a still killed during its write leaves nothing under a still's name"
