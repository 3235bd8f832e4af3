#!/usr/bin/env bash
# The station comes up on the test pattern with the handed-over patient, the exit button writes
# the profile's main-window keys, and the next start puts the window back where it was.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_handoff 'P000123,20261222,山田 花子'

# Where the window's controls are, in its client area.
EXIT_BUTTON="491 281"   # Command6, 330,264 322x35
ID_BOX="58 30"          # Text3 in Picture6 at 4,2: 0,16 117x28
NAME_BOX="122 18 197 28" # Text8 in Picture6: 118,16 197x28 (x y w h)
PREVIEW="4 56 320 240"  # VideoCap1

window_origin() {
    xdotool getwindowgeometry "$WINDOW" | sed -n 's/^ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p'
}

# Standard deviation of the grey levels in a region of a screenshot: 0 for a flat area.
region_spread() {
    local shot=$1 x=$2 y=$3 w=$4 h=$5
    convert "$shot" -crop "${w}x${h}+${x}+${y}" +repage -colorspace Gray \
        -format '%[fx:standard_deviation]' info:
}

e2e_start
# The window is found as soon as it is mapped; its size and icon may follow a moment later.
for _ in $(seq 50); do
    size=$(xdotool getwindowgeometry "$WINDOW" | sed -n 's/^ *Geometry: \(.*\)$/\1/p')
    # head ends the pipe early; xprop's broken pipe is no failure here.
    icon=$(xprop -id "$WINDOW" _NET_WM_ICON 2>/dev/null | head -c 200 || true)
    [ "$size" = "654x321" ] && grep -q 'Icon (' <<< "$icon" && break
    sleep 0.1
done
[ "$size" = "654x321" ] || e2e_fail "the window is $size, not 654x321"
read -r wx wy < <(window_origin)

# The window carries the program's icon, for the window manager and the task bar.
grep -q 'Icon (' <<< "$icon" || e2e_fail "the window has no icon: $icon"

# The test pattern moves, so two shots of the preview differ and neither is flat.
sleep 1
e2e_shot main-window
e2e_screenshot "$E2E_ROOT/a.png"
sleep 0.5
e2e_screenshot "$E2E_ROOT/b.png"
read -r px py pw ph <<< "$PREVIEW"
spread=$(region_spread "$E2E_ROOT/a.png" $((wx + px)) $((wy + py)) "$pw" "$ph")
awk -v s="$spread" 'BEGIN { exit !(s > 0.01) }' || e2e_fail "the preview is flat ($spread)"
diff=$(compare -metric AE -crop "${pw}x${ph}+$((wx + px))+$((wy + py))" \
    "$E2E_ROOT/a.png" "$E2E_ROOT/b.png" null: 2>&1 || true)
[ "${diff%% *}" != "0" ] || e2e_fail "the preview does not move"

# The name box shows the patient's name: text on it, and nothing once the name is hidden.
read -r nx ny nw nh <<< "$NAME_BOX"
name_spread=$(region_spread "$E2E_ROOT/a.png" $((wx + nx)) $((wy + ny)) "$nw" "$nh")
awk -v s="$name_spread" 'BEGIN { exit !(s > 0.02) }' || e2e_fail "the name box is empty"

# The ID box holds the patient's ID.
e2e_focus
read -r ix iy <<< "$ID_BOX"
xdotool mousemove --window "$WINDOW" "$ix" "$iy" click 1
xdotool key --window "$WINDOW" ctrl+a ctrl+c
sleep 0.3
id=$(xclip -o -selection clipboard 2>/dev/null || true)
[ "$id" = "P000123" ] || e2e_fail "the ID box holds '$id', not P000123"

# Editing the ID takes the name off the screen: its box shows the bare group then.
xdotool key --window "$WINDOW" End Q
sleep 0.3
e2e_screenshot "$E2E_ROOT/c.png"
name_spread=$(region_spread "$E2E_ROOT/c.png" $((wx + nx)) $((wy + ny)) "$nw" "$nh")
awk -v s="$name_spread" 'BEGIN { exit !(s < 0.001) }' || e2e_fail "the name is still shown"

# Moved, then ended with the exit button: the ten settings and the five placement keys.
xdotool windowmove "$WINDOW" 200 150
sleep 0.5
read -r wx wy < <(window_origin)
[ "$wx $wy" = "200 150" ] || e2e_fail "the window did not move (at $wx,$wy)"
read -r ex ey <<< "$EXIT_BUTTON"
xdotool mousemove --window "$WINDOW" "$ex" "$ey" click 1
e2e_answer_chart_message
e2e_wait_gone "$E2E_PID" "the exit button did not end the program"
[ "$E2E_STATUS" -eq 0 ] || e2e_fail "the program ended with status $E2E_STATUS"
E2E_PID=

profile=$STATION/tavrelo.ini
[ -f "$profile" ] || e2e_fail "no profile was written"
keys=$(tr -d '\r' < "$profile" | sed -n '/^\[Tavrelo\]$/,/^\[/p' | grep -c '=' || true)
[ "$keys" = 15 ] || e2e_fail "the profile holds $keys keys, not 15"
for key in My_Save_Path_root VideoWidth VideoHeight capture_time jpeg_q sound_off \
    clip_open_on_off rensya KVT_open_on_off Frame_Rate Left Right Top Bottom showCmd; do
    grep -q "^$key=" "$profile" || e2e_fail "the profile lacks $key"
done
tr -d '\r' < "$profile" | grep -qx 'Left=200' || e2e_fail "Left is not 200"
tr -d '\r' < "$profile" | grep -qx 'Top=150' || e2e_fail "Top is not 150"
tr -d '\r' < "$profile" | grep -qx "My_Save_Path_root=$HOME/gazou" ||
    e2e_fail "the save folder is not $HOME/gazou"

# The next start comes up where the last one ended.
e2e_start
read -r wx wy < <(window_origin)
[ "$wx $wy" = "200 150" ] || e2e_fail "the window came back at $wx,$wy, not 200,150"
e2e_shot screen-after-restart root
e2e_stop
echo "PASS: start-up, exit button and placement"
