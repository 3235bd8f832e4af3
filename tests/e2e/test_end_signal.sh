#!/usr/bin/env bash
# A shutdown's SIGTERM ends the station through its close request: the profile is written as
# by the close box, the lock file goes, and the process ends normally.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_handoff 'P000123,20261222,山田 花子'

e2e_start
[ ! -f "$STATION/tavrelo.ini" ] || e2e_fail "the profile exists before the end"
e2e_shot main-window
kill -TERM "$E2E_PID"
e2e_wait_gone "$E2E_PID" "the station did not end on SIGTERM"
E2E_PID=
[ "$E2E_STATUS" -eq 0 ] || e2e_fail "the station ended with status $E2E_STATUS"
[ -f "$STATION/tavrelo.ini" ] || e2e_fail "no profile was written"
[ ! -e "$XDG_RUNTIME_DIR/tavrelo.lock" ] || e2e_fail "the station left its lock file behind"
for key in My_Save_Path_root VideoWidth VideoHeight capture_time jpeg_q sound_off \
    clip_open_on_off rensya KVT_open_on_off Frame_Rate Left Right Top Bottom showCmd; do
    grep -q "^$key=" "$STATION/tavrelo.ini" || e2e_fail "the profile lacks $key"
done
echo "ok: SIGTERM wrote the profile, freed the station's lock and ended it"
