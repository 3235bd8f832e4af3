#!/usr/bin/env bash
# A burst in a real X session on the test pattern: Alt+R in burst mode starts it, its stills get
# consecutive names and distinct frames, and Alt+S, or Alt+R pressed again, stops it at once, not
# at its 60 s deadline; the same keys work in the clip window; Alt+S pressed with no burst running
# makes the next burst store one still; and Alt+R held down stops the burst it started. The
# button's caption reads "（停止）" while a burst runs and "連写取込" again once it has closed.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
SAVE=$HOME/gazou
printf '[Tavrelo]\r\nrensya=1\r\ncapture_time=60\r\nclip_open_on_off=1\r\n' > "$STATION/tavrelo.ini"
e2e_handoff 'P001,x,山田 花子'
e2e_start

stills() { e2e_count '*.jpg'; }

e2e_look burst-mode "$E2E_CAPTION"
e2e_shot burst-mode

# Presses $1 in window $2, which starts a burst, and waits for $3 more stills.
start_burst() {
    local keys=$1 window=$2 want=$(($(stills) + $3))
    e2e_focus "$window"
    xdotool key "$keys"
    e2e_wait_count '*.jpg' "$want" "$keys started no burst"
}

# Presses $1 in window $2 during a burst ("button": clicks the movie/burst button); the burst
# must end after at most one more still than those stored when the key went out (and one that
# was being written then), and its closing pause must end with the caption "連写取込".
stop_burst() {
    local keys=$1 window=$2 at_stop after
    at_stop=$(stills)
    e2e_focus "$window"
    if [ "$keys" = button ]; then
        e2e_click "410 227" # Command1 at 330,192: 159x71
    else
        xdotool key "$keys"
    fi
    after=$(e2e_wait_settled '*.jpg' "the burst stopped by $keys")
    [ "$after" -le $((at_stop + 2)) ] || e2e_fail "$keys at $at_stop stills, the burst went on to $after"
    e2e_wait_look "$E2E_CAPTION" burst-mode "the caption is not 連写取込 after the burst stopped by $keys"
}

# Alt+R, then Alt+S in the main window.
start_burst alt+r "$WINDOW" 1
e2e_look burst-running "$E2E_CAPTION"
e2e_same_look burst-running burst-mode && e2e_fail "the caption did not change when the burst started"
e2e_wait_count '*.jpg' 5 "the burst stored too few stills"
e2e_shot burst-running
CLIP=$(xdotool search --onlyvisible --name '^Clip$' | head -n 1)
[ -n "$CLIP" ] || e2e_fail "the clip window did not appear"
e2e_shot clip-window-in-burst "$CLIP"
stop_burst alt+s "$WINDOW"
e2e_shot burst-stopped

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
count=$(stills)
distinct=$(md5sum "$SAVE"/*.jpg | cut -d' ' -f1 | sort -u | wc -l)
[ "$distinct" -eq "$count" ] || e2e_fail "$count stills but only $distinct distinct frames"

# Alt+R, then Alt+R again in the main window: the second press asks the burst to stop.
start_burst alt+r "$WINDOW" 2
stop_burst alt+r "$WINDOW"

# The movie/burst button stops a burst too.
start_burst alt+F3 "$WINDOW" 2
stop_burst button "$WINDOW"

# Alt+R in the clip window starts the next burst, Alt+F3 there stops it, and so does Alt+F4
# there, which closes the clip window (the burst's one more still may open it again).
start_burst alt+r "$CLIP" 2
stop_burst alt+F3 "$CLIP"
start_burst alt+r "$CLIP" 2
stop_burst alt+F4 "$CLIP"
kill -0 "$E2E_PID" || e2e_fail "Alt+F4 in the clip window ended the station"

# Alt+S with no burst running leaves the request pending: the next burst stores one still and
# clears it, so the burst after that runs until it is stopped.
e2e_focus
xdotool key alt+s
before=$(stills)
start_burst alt+r "$WINDOW" 1
[ "$(e2e_wait_settled '*.jpg' "the burst after Alt+S")" -eq $((before + 1)) ] ||
    e2e_fail "the burst after Alt+S while idle stored $(($(stills) - before)) stills, expected 1"
e2e_wait_look "$E2E_CAPTION" burst-mode "the caption is not 連写取込 after the one-still burst"
start_burst alt+r "$WINDOW" 3
stop_burst alt+s "$WINDOW"

# Alt+R held down: the first key-down starts the burst, the first auto-repeat (after the
# keyboard's repeat delay, 660 ms on the X server by default) asks it to stop. Without that the
# 60 s burst would go on. The key is let go within the closing pause, so no repeat starts another.
before=$(stills)
e2e_focus
xdotool keydown alt+r
sleep 1.2
xdotool keyup alt+r
held=$(($(e2e_wait_settled '*.jpg' "the burst of Alt+R held down") - before))
[ "$held" -ge 1 ] || e2e_fail "Alt+R held down took no still"
e2e_wait_look "$E2E_CAPTION" burst-mode "the caption is not 連写取込 after Alt+R held down"
e2e_shot after-bursts

kill -0 "$E2E_PID" || e2e_fail "the station ended"
echo "PASS"
