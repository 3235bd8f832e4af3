#!/usr/bin/env bash
# Alt+F4 in the clip window and the main window under openbox (see wm_clip_alt_f4.sh).
source "$(dirname "$0")/wm_clip_alt_f4.sh" openbox "$1"
