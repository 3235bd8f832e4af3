#!/usr/bin/env bash
# A burst in a real X session on the test pattern: Alt+R in burst mode starts it, its stills get
# consecutive names and distinct frames, and Alt+S stops it at once, not at its 10 s deadline;
# the same keys work in the clip window, and Alt+R held down stops the burst it started.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
SAVE=$HOME/gazou
printf '[Tavrelo]\r\nrensya=1\r\ncapture_time=10\r\nclip_open_on_off=1\r\n' > "$STATION/tavrelo.ini"
e2e_handoff 'P001,x,山田 花子'
e2e_start

stills() { find "$SAVE" -maxdepth 1 -type f -name '*.jpg' | wc -l; }

e2e_focus
xdotool key alt+r
e2e_wait_for_file "$SAVE/*.jpg" > /dev/null
sleep 3
# The count is read just before the key goes out; a still may land between the two, and the
# burst may take one more after it sees the request.
at_stop=$(stills)
e2e_focus
xdotool key alt+s
sleep 2.5
after=$(stills)
[ "$at_stop" -ge 10 ] || e2e_fail "only $at_stop stills in about 3 s of burst"
[ "$after" -le $((at_stop + 2)) ] || e2e_fail "Alt+S at $at_stop stills, the burst went on to $after"
sleep 1
[ "$(stills)" -eq "$after" ] || e2e_fail "stills still being taken after the burst ended"

# Names: hhmmss_NN.jpg with the counters of each second running 00, 01, ... without a gap.
for f in "$SAVE"/*.jpg; do
    name=$(basename "$f")
    [[ $name =~ ^[0-9]{6}_[0-9]{2,3}\.jpg$ ]] || e2e_fail "unexpected name $name"
    [ "$(head -c 2 "$f" | od -An -tx1 | tr -d ' ')" = ffd8 ] || e2e_fail "$name is not a JPEG"
done
for second in $(ls "$SAVE" | cut -c1-6 | sort -u); do
    expected=0
    for counter in $(ls "$SAVE" | grep "^${second}_" | sed 's/^.*_\([0-9]*\)\.jpg$/\1/' | sort -n); do
        [ "$((10#$counter))" -eq "$expected" ] || e2e_fail "second $second: counter $counter, expected $expected"
        expected=$((expected + 1))
    done
done
# Each still is a frame of its own: the pattern moves between them.
distinct=$(md5sum "$SAVE"/*.jpg | cut -d' ' -f1 | sort -u | wc -l)
[ "$distinct" -eq "$after" ] || e2e_fail "$after stills but only $distinct distinct frames"

# Alt+R in the clip window starts the next burst, Alt+F3 there stops it.
CLIP=$(xdotool search --onlyvisible --name '^Clip$' | head -n 1)
[ -n "$CLIP" ] || e2e_fail "the clip window did not appear"
before=$(stills)
e2e_focus "$CLIP"
xdotool key alt+r
sleep 1.5
at_stop=$(stills)
e2e_focus "$CLIP"
xdotool key alt+F3
sleep 2.5
[ "$at_stop" -gt "$before" ] || e2e_fail "Alt+R in the clip window took no still"
[ "$(stills)" -le $((at_stop + 2)) ] || e2e_fail "Alt+F3 in the clip window did not stop the burst"

# Alt+R held down: the first key-down starts the burst, the first auto-repeat (after the
# keyboard's repeat delay, 660 ms on the X server by default) asks it to stop. Without that the
# 10 s burst would still be running three seconds later.
before=$(stills)
e2e_focus
xdotool keydown alt+r
sleep 2
xdotool keyup alt+r
sleep 3
held=$(($(stills) - before))
[ "$held" -ge 1 ] || e2e_fail "Alt+R held down took no still"
[ "$held" -le 40 ] || e2e_fail "Alt+R held down: $held stills, the repeat did not stop the burst"
sleep 1
[ "$(stills)" -eq $((before + held)) ] || e2e_fail "the burst went on after Alt+R was held down"

kill -0 "$E2E_PID" || e2e_fail "the station ended"
echo "PASS"
