#!/usr/bin/env bash
# The live preview in a real X window keeps moving: drawn into the control's own window by the
# engine, through a still and its clip window, and after the window was covered and shown again.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_handoff 'P001,x,山田 花子'
PREVIEW="4 56 320 240" # VideoCap1, in the main window's client area

e2e_start
sleep 1
e2e_expect_moving "$PREVIEW" 5

# The engine draws the frames itself on this X server; it says so when it has to leave them
# to Qt, which would hide a fault of its own path.
if grep -q 'preview drawn through Qt' "$E2E_ROOT/station.log"; then
    e2e_fail "the preview is not drawn into its window: $(grep 'preview drawn' "$E2E_ROOT/station.log")"
fi

# A still opens the clip window; the preview goes on behind it.
e2e_focus
xdotool key ctrl+n
e2e_wait_for_file "$HOME/gazou/*.jpg" > /dev/null
sleep 0.5
e2e_focus
e2e_expect_moving "$PREVIEW" 3 "the preview after a still"

# Unmapped and mapped again, as when the window was minimised: Qt paints it again at once and
# the frames go on.
xdotool windowunmap --sync "$WINDOW"
sleep 0.3
xdotool windowmap --sync "$WINDOW"
sleep 0.5
e2e_expect_moving "$PREVIEW" 3 "the preview after the window came back"
e2e_shot preview-live
e2e_stop
