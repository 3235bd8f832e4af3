#!/usr/bin/env bash
# The folder chooser in a real X session: "参照" opens it on the folder the station runs in, a
# double-click opens a subfolder, OK takes it as the save folder, the next still lands there,
# and the next start shows it in the save folder box; opened again, OK at once takes the folder
# the station runs in. While the chooser is open the main window's commands work, on the save
# folder of that moment.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_handoff 'P001,x,山田 花子'
TARGET="$STATION/検査 写真"
mkdir -p "$TARGET"

BROWSE="625 30"    # Command10 in Picture2 at 328,0: 278,22 39x17
STILL="570 227"    # Command7 at 490,192: 161x71
SAVE_BOX="504 31"  # Text5 in Picture2: 76,22 201x18
OK_BUTTON="324 72" # the chooser's Command1 at 296,56: 57x33
ROW=16             # the directory list's row height; the list starts at y 32

e2e_start
e2e_focus
xdotool mousemove --window "$WINDOW" $BROWSE click 1
CHOOSER=$(timeout 20 xdotool search --sync --onlyvisible --name '^Folder$' | head -n 1) ||
    e2e_fail "the folder chooser did not appear"
[ -n "$CHOOSER" ] || e2e_fail "the folder chooser did not appear"

# A second click brings back the same chooser, never a second one.
e2e_focus
xdotool mousemove --window "$WINDOW" $BROWSE click 1
sleep 0.5
[ "$(xdotool search --onlyvisible --name '^Folder$' | wc -l)" -eq 1 ] ||
    e2e_fail "a second click opened a second chooser"
e2e_shot folder-chooser "$CHOOSER"

# A still with the chooser open goes to the save folder the box still holds.
e2e_focus
xdotool key ctrl+n
e2e_wait_count '*.jpg' 1 "Ctrl+N with the chooser open"

# The list shows the drive's root, each folder down to the station folder, then its
# subfolders: the only one is the target, right below the station folder.
mount_point=$(stat -c %m "$STATION")
relative=$STATION
[ "$mount_point" = / ] || relative=${STATION#"$mount_point"}
depth=$(echo "$relative" | tr -cd '/' | wc -c)
row=$((depth + 1))
y=$((32 + ROW * row + ROW / 2))
xdotool windowfocus --sync "$CHOOSER"
xdotool mousemove --window "$CHOOSER" 60 "$y" click --repeat 2 --delay 80 1
sleep 0.3
e2e_shot folder-opened "$CHOOSER"
xdotool mousemove --window "$CHOOSER" $OK_BUTTON click 1
for _ in $(seq 50); do
    xdotool search --onlyvisible --name '^Folder$' > /dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --onlyvisible --name '^Folder$' > /dev/null 2>&1 &&
    e2e_fail "OK did not close the chooser"

e2e_focus
xdotool mousemove --window "$WINDOW" $STILL click 1
# The folder name has a blank, which the shared glob helper would split.
for _ in $(seq 100); do
    [ -n "$(find "$TARGET" -maxdepth 1 -name '*.jpg')" ] && break
    sleep 0.1
done
[ -n "$(find "$TARGET" -maxdepth 1 -name '*.jpg')" ] || e2e_fail "no still in $TARGET"
[ "$(e2e_count '*.jpg')" -eq 1 ] || e2e_fail "a still went to the old save folder"
e2e_shot still-in-chosen-folder

# The close request keeps the folder; the next start puts it in the save folder box.
e2e_stop
saved=$(tr -d '\r' < "$STATION/tavrelo.ini" | sed -n 's/^My_Save_Path_root=//p')
[ "$saved" = "$TARGET" ] || e2e_fail "the profile holds '$saved', not '$TARGET'"
e2e_start
e2e_focus
xdotool mousemove --window "$WINDOW" $SAVE_BOX click 1
xdotool key --window "$WINDOW" ctrl+a ctrl+c
sleep 0.3
shown=$(xclip -o -selection clipboard 2>/dev/null || true)
[ "$shown" = "$TARGET" ] || e2e_fail "the save folder box shows '$shown', not '$TARGET'"
e2e_shot next-start

# The chooser opens afresh on the folder the station runs in, not on the save folder: OK at once
# takes that folder.
e2e_focus
xdotool mousemove --window "$WINDOW" $BROWSE click 1
CHOOSER=$(timeout 20 xdotool search --sync --onlyvisible --name '^Folder$' | head -n 1) ||
    e2e_fail "the folder chooser did not appear again"
xdotool windowfocus --sync "$CHOOSER"
xdotool mousemove --window "$CHOOSER" $OK_BUTTON click 1
for _ in $(seq 50); do
    xdotool search --onlyvisible --name '^Folder$' > /dev/null 2>&1 || break
    sleep 0.1
done
shown=$(e2e_box_text "$SAVE_BOX")
[ "$shown" = "$STATION" ] || e2e_fail "OK at once gave '$shown', not the station folder '$STATION'"
echo "PASS: folder chosen in the chooser"
