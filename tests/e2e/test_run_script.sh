#!/usr/bin/env bash
# scripts/run as a new user meets it, without a display and without a capture.ini: the station
# comes up on a virtual X server of the script's own with the built-in test pattern and a demo
# patient, the script writes its screenshot and blocks until it is stopped; the demo patient is
# gone once the station has read it, so that no later start takes it for the chart's, and
# stopping the script ends the station through its close request and the X server with it.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
RUN=$(cd "$(dirname "$0")/../.." && pwd)/scripts/run
rm "$STATION/capture.ini"
ID_BOX="58 30" # Text3 in Picture6 at 4,2: 0,16 117x28

# The script is started as a simple command, so that its process is the script itself.
env -u DISPLAY TAVRELO_RUN_BUILD="$STATION" bash "$RUN" > "$E2E_ROOT/run.log" 2>&1 &
RUN_PID=$!
E2E_PID=$RUN_PID # ended with the scenario, should it fail
stop_run() {
    kill -TERM "$RUN_PID" 2> /dev/null || true
    e2e_wait_gone "$RUN_PID" "scripts/run did not end on SIGTERM"
    E2E_PID=
}
for _ in $(seq 300); do
    [ -s "$STATION/screenshot.png" ] && break
    kill -0 "$RUN_PID" 2> /dev/null || break
    sleep 0.1
done
[ -s "$STATION/screenshot.png" ] || { cat "$E2E_ROOT/run.log" >&2; e2e_fail "no screenshot"; }
cp "$STATION/screenshot.png" "$E2E_OUTPUT/screenshot.png"
sleep 0.5
kill -0 "$RUN_PID" 2> /dev/null || e2e_fail "scripts/run ended by itself: $(cat "$E2E_ROOT/run.log")"

# The display the script made is one of its own, not one of a fixed number.
run_display=$(sed -n 's/.*runs on virtual display \(:[0-9]*\);.*/\1/p' "$E2E_ROOT/run.log")
[ -n "$run_display" ] || e2e_fail "scripts/run names no display: $(cat "$E2E_ROOT/run.log")"
[ "$run_display" != "$DISPLAY" ] || e2e_fail "scripts/run used the test's own display"
if ! ls /dev/video* > /dev/null 2>&1; then
    tr -d '\r' < "$STATION/capture.ini" | grep -qx 'source=test' ||
        e2e_fail "without a camera the station got $(tr -d '\r' < "$STATION/capture.ini")"
fi
# The station shows the demo patient, and the hand-off file is gone.
export DISPLAY=$run_display
WINDOW=$(xdotool search --onlyvisible --name '^Tavrelo \(' 2> /dev/null | head -n 1) || true
[ -n "$WINDOW" ] || e2e_fail "no main window on $run_display"
e2e_shot demo
id=$(e2e_box_text "$ID_BOX")
[ "$id" = P000123 ] || e2e_fail "the ID box holds '$id', not the demo patient's P000123"
[ ! -e "$HOME/output.csv" ] || e2e_fail "the demo patient stays in $HOME/output.csv while the station runs"

# The script's own X server, by its process: once it is gone, another scenario's server may
# take the same display number.
run_xvfb=$(pgrep -P "$RUN_PID" -x Xvfb || true)
[ -n "$run_xvfb" ] || e2e_fail "no X server of the script's own under it"
stop_run
[ -f "$STATION/tavrelo.ini" ] || e2e_fail "the station did not pass through its close request"
[ ! -e "$HOME/output.csv" ] || e2e_fail "the demo patient was left in $HOME/output.csv"
kill -0 "$run_xvfb" 2> /dev/null && e2e_fail "the script's X server outlived it"
echo "PASS: scripts/run without a display or camera, and stopped"
