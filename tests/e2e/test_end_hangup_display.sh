#!/usr/bin/env bash
# A log-out ends the station with SIGHUP, or takes its X server away: either way the station ends
# through its close request, and the settings and window places of the run are in the profile.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_handoff 'P000123,20261222,山田 花子'

expect_profile() {
    [ -f "$STATION/tavrelo.ini" ] || e2e_fail "$1: no profile was written"
    for key in My_Save_Path_root VideoWidth VideoHeight capture_time jpeg_q sound_off \
        clip_open_on_off rensya KVT_open_on_off Frame_Rate Left Right Top Bottom showCmd; do
        grep -q "^$key=" "$STATION/tavrelo.ini" || e2e_fail "$1: the profile lacks $key"
    done
    [ ! -e "$XDG_RUNTIME_DIR/tavrelo.lock" ] || e2e_fail "$1: the station left its lock file behind"
}

e2e_start
kill -HUP "$E2E_PID"
e2e_wait_gone "$E2E_PID" "the station did not end on SIGHUP"
E2E_PID=
[ "$E2E_STATUS" -eq 0 ] || e2e_fail "SIGHUP: the station ended with status $E2E_STATUS"
expect_profile SIGHUP
echo "ok: SIGHUP wrote the profile and ended the station"

rm "$STATION/tavrelo.ini"
e2e_start
kill "$E2E_XVFB"
e2e_wait_gone "$E2E_PID" "the station did not end when its X server went"
E2E_PID=
expect_profile "lost X server"
echo "ok: the X server's end wrote the profile and ended the station (status $E2E_STATUS)"
