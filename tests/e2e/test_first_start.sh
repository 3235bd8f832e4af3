#!/usr/bin/env bash
# A station's very first start: no profile, no save folder, no hand-off file. It offers to
# create the default save folder (OK creates it), then says that the hand-off file is missing
# and ends, writing the profile as it stands. The texts of the messages are the window tests';
# here the screenshots show them.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
rmdir "$HOME/gazou"
rm -f "$HOME/output.csv"

e2e_launch
box=$(e2e_wait_message)
e2e_shot folder-prompt "$box"
e2e_answer "$box" Return
[ -d "$HOME/gazou" ] || e2e_fail "OK did not create $HOME/gazou"

box2=$(e2e_wait_message "$box")
e2e_shot handoff-missing "$box2"
[ ! -e "$STATION/tavrelo.ini" ] || e2e_fail "the profile was written before the message closed"
e2e_answer "$box2" Return
e2e_wait_gone "$E2E_PID" "the station did not end after the hand-off message"
E2E_PID=
[ "$E2E_STATUS" -eq 0 ] || e2e_fail "the station ended with status $E2E_STATUS"

[ -f "$STATION/tavrelo.ini" ] || e2e_fail "no profile was written"
[ "$(e2e_profile_value My_Save_Path_root)" = "$HOME/gazou" ] ||
    e2e_fail "My_Save_Path_root is '$(e2e_profile_value My_Save_Path_root)'"
for key in VideoWidth VideoHeight capture_time jpeg_q sound_off clip_open_on_off rensya \
    KVT_open_on_off Frame_Rate Left Top; do
    [ -n "$(e2e_profile_value $key)" ] || e2e_fail "the profile lacks $key"
done
[ -z "$(e2e_profile_value Left1)" ] || e2e_fail "a clip window place was written"
echo "PASS: first start without a hand-off file"
