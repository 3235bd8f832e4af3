#!/usr/bin/env bash
# The two cameras come up: vivid (raw modes) and the loopback Motion JPEG camera.
source ./camera-lib.sh
vm_camera vivid
vivid=$NODE
vm_camera mjpeg
v4l2-ctl --list-devices
ok "vivid at $vivid, the Motion JPEG camera at $NODE"
