#!/usr/bin/env bash
# The preview is live: the camera's picture keeps moving in the control.
source ./camera-lib.sh
vm_camera "$1"
vm_station 640 480 25 2
e2e_expect_moving "4 56 320 240" 3
e2e_shot preview
ok "the preview of $NODE moves, look after look"
