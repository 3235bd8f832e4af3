#!/usr/bin/env bash
# Shared steps of the camera lane's scenarios, in the guest (scripts/vm-camera): the end-to-end
# helpers (e2e-lib.sh, a copy of tests/e2e/lib.sh), the two cameras, and the station on them.
#
#   source ./camera-lib.sh
#   vm_camera vivid             # or mjpeg: the camera fresh, NODE its capture node
#   vm_station 640 480 25 2     # the station on it: capture size, frame rate, capture time
#   ...; ok "what was shown"    # the scenario's result line, printed once it has passed
source ./e2e-lib.sh
source ./paths.sh
export LANG=C.UTF-8 LC_ALL=C.UTF-8
PY=/usr/bin/python3
STATUS_LINE="300 308"   # the status line Text4, at 4,298, 648 x 20
FORMAT_BUTTON="378 176" # Video_format
SOURCE_BUTTON="486 176" # Video_Source

ok() { echo "ok: $*"; }

# The raw camera is vivid; its capture node is found by its name.
vm_vivid_node() {
    local d
    for d in /sys/class/video4linux/video*; do
        [ "$(cat "$d/name" 2>/dev/null)" = vivid-000-vid-cap ] && { echo "/dev/$(basename "$d")"; return 0; }
    done
    return 1
}
vm_unplug() {
    echo vivid.0 > /sys/bus/platform/drivers/vivid/unbind
    udevadm settle -t 5 || true
}
vm_plug() {
    echo vivid.0 > /sys/bus/platform/drivers/vivid/bind
    udevadm settle -t 5 || true
    NODE=$(vm_vivid_node) || e2e_fail "vivid has no capture node after bind"
}
# Another program keeps the camera's node open (without streaming) until the end of the
# scenario: a node still open when its device goes keeps its number, so the camera comes back
# under other nodes.
vm_hold_node() {
    (exec 3< "$NODE"; exec sleep 600) &
    VM_HOLDER=$!
    for _ in $(seq 50); do
        [ "$(readlink "/proc/$VM_HOLDER/fd/3" 2>/dev/null)" = "$NODE" ] && return 0
        sleep 0.1
    done
    e2e_fail "the other program did not open $NODE"
}

# The Motion JPEG camera: v4l2loopback at /dev/video10 fed by a producer at W x H, F fps, whose
# every frame is also kept in /tmp/produced (the last 400): the frames a movie must store as they
# came. v4l2sink takes jpegenc's frames only marked parsed; the node then offers 'JPEG'.
vm_producer() {
    local w=${1:-640} h=${2:-480} f=${3:-30}
    lsmod | grep -q '^v4l2loopback' ||
        modprobe v4l2loopback devices=1 video_nr=10 card_label=LoopCam exclusive_caps=1
    [ -f /tmp/producer.pid ] && { kill "$(cat /tmp/producer.pid)" 2>/dev/null || true; sleep 0.5; }
    rm -rf /tmp/produced
    mkdir -p /tmp/produced
    gst-launch-1.0 videotestsrc is-live=true pattern=smpte ! \
        "video/x-raw,width=$w,height=$h,framerate=$f/1" ! timeoverlay font-desc="Sans 24" ! \
        jpegenc quality=85 ! 'image/jpeg,parsed=(boolean)true' ! tee name=t ! queue ! \
        v4l2sink device=/dev/video10 sync=true t. ! queue ! \
        multifilesink location=/tmp/produced/%06d.jpg max-files=400 > /tmp/producer.log 2>&1 &
    echo $! > /tmp/producer.pid
    # With exclusive_caps the node offers capture formats only once the producer streams.
    for _ in $(seq 150); do
        v4l2-ctl -d /dev/video10 --list-formats 2>/dev/null | grep -q JPEG && break
        sleep 0.2
    done
    v4l2-ctl -d /dev/video10 --list-formats 2>/dev/null | grep -q JPEG ||
        e2e_fail "the loopback camera does not offer JPEG: $(tail -3 /tmp/producer.log)"
    NODE=/dev/video10
}

# vm_camera vivid|mjpeg: the camera, fresh; sets CAMERA and NODE.
vm_camera() {
    CAMERA=$1
    case $CAMERA in
    vivid)
        lsmod | grep -q '^vivid' || modprobe vivid
        # Bound afresh, so that nothing of an earlier scenario holds it.
        echo vivid.0 > /sys/bus/platform/drivers/vivid/unbind 2> /dev/null || true
        vm_plug
        ;;
    mjpeg) vm_producer 640 480 30 ;;
    *) e2e_fail "unknown camera $CAMERA" ;;
    esac
}

# vm_profile W H FPS SECONDS: the station's profile: capture size, rate and time, movie mode,
# no clip window, no sound.
vm_profile() {
    printf '[Tavrelo]\r\nVideoWidth=%s\r\nVideoHeight=%s\r\nrensya=0\r\ncapture_time=%s\r\nFrame_Rate=%s\r\nclip_open_on_off=0\r\nsound_off=1\r\n' \
        "$1" "$2" "$4" "$3" > "$STATION/tavrelo.ini"
}

# vm_station W H FPS SECONDS: a fresh station on $NODE with that profile, started.
vm_station() {
    e2e_setup "$PROGRAM"
    printf '[capture]\r\nsource=v4l2:%s\r\n' "$NODE" > "$STATION/capture.ini"
    vm_profile "$@"
    e2e_handoff 'P000123,20261222,山田 花子'
    e2e_start
}

# vm_restart W H FPS SECONDS: the same station again with another profile.
vm_restart() {
    e2e_stop
    vm_profile "$@"
    e2e_start
}

vm_status() { e2e_box_text "$STATUS_LINE"; }

# Waits up to $2 seconds (20) until the status line matches the extended regex $1; prints it.
vm_wait_status() {
    local want=$1 limit=${2:-20} text=
    for _ in $(seq $((limit * 2))); do
        text=$(vm_status)
        [[ $text =~ $want ]] && { echo "$text"; return 0; }
        sleep 0.5
    done
    e2e_fail "the status line reads '$text', not /$want/"
}

# The station's descriptors of video nodes, one a line ("/dev/video0 (deleted)" for a node that
# is gone).
vm_video_fds() {
    local fd
    for fd in /proc/"$E2E_PID"/fd/*; do
        readlink "$fd" 2>/dev/null || true
    done | grep '^/dev/video' || true
}

# Whether a dialog titled $1 comes up within 3 s after a click at $2; it is closed again.
vm_dialog_opens() {
    local title=$1 at=$2 box=
    e2e_focus
    e2e_click "$at"
    for _ in $(seq 15); do
        box=$(xdotool search --all --onlyvisible --pid "$E2E_PID" --name "^$title\$" 2>/dev/null |
            head -n 1) || true
        [ -n "$box" ] && break
        sleep 0.2
    done
    [ -n "$box" ] || return 1
    xdotool windowfocus --sync "$box" 2>/dev/null || true
    xdotool key Escape
    for _ in $(seq 20); do
        xdotool getwindowname "$box" > /dev/null 2>&1 || return 0
        sleep 0.1
    done
    e2e_fail "the dialog $title did not close"
}

# vm_movie: Alt+R, waits for the movie's file; prints its path.
vm_movie() {
    local before
    before=$(e2e_count '*.avi')
    e2e_focus
    xdotool key alt+r
    for _ in $(seq 600); do
        [ "$(e2e_count '*.avi')" -gt "$before" ] && break
        sleep 0.1
    done
    [ "$(e2e_count '*.avi')" -gt "$before" ] || e2e_fail "Alt+R saved no movie in 60 s"
    ls -t "$HOME"/gazou/*.avi | head -n 1
}

# vm_avi FILE: "WxH FOURCC RATE FRAMES CHUNKS DISTINCT" of an AVI (avi.py).
vm_avi() { $PY ./avi.py "$@"; }
