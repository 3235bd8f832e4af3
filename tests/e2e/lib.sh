#!/usr/bin/env bash
# Shared steps of the end-to-end tests: a fresh station folder with its own HOME, a virtual X
# server and a session bus, the program started in them, and helpers to drive it with xdotool.
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_setup "$1"                  # $1: the built tavrelo; sets STATION, HOME, DISPLAY, the bus
#   e2e_handoff 'P001,x,山田 花子'    # writes the hand-off file
#   e2e_start_wm openbox            # only where a window manager is the point
#   e2e_start                       # starts the station, waits for its main window: $WINDOW
#   e2e_focus; xdotool key ctrl+n   # drive it
#   e2e_wait_for_file "$HOME/gazou/*.jpg"
#   e2e_stop                        # ends it with SIGTERM (its close request), SIGKILL if it hangs
#
# Screenshots for a person to look at go to $E2E_OUTPUT (CTest sets it per test; by default
# e2e-output/<test> beside the program): e2e_shot NAME [WINDOW].
set -euo pipefail

e2e_fail() {
    E2E_FAILED=1
    echo "FAIL: $*" >&2
    # The screen as it was when the scenario failed, for the person who looks into it.
    if [ -n "${E2E_OUTPUT:-}" ] && [ -n "${DISPLAY:-}" ]; then
        import -window root "$E2E_OUTPUT/failed.png" 2>/dev/null || true
    fi
    # And what the station printed (the station's folder goes with the scenario).
    if [ -n "${E2E_OUTPUT:-}" ] && [ -f "${E2E_ROOT:-}/station.log" ]; then
        cp "$E2E_ROOT/station.log" "$E2E_OUTPUT/station.log" 2>/dev/null || true
        echo "station.log:" >&2
        tail -n 40 "$E2E_ROOT/station.log" >&2 || true
    fi
    exit 1
}

e2e_setup() {
    local program=$1
    local source_dir
    source_dir=$(dirname "$program")
    E2E_ROOT=$(mktemp -d /tmp/tavrelo-e2e.XXXXXX)
    E2E_BUILD_DIR=$source_dir
    STATION=$E2E_ROOT/station
    mkdir -p "$STATION" "$E2E_ROOT/home" "$E2E_ROOT/run"
    chmod 700 "$E2E_ROOT/run"
    cp "$program" "$STATION/tavrelo"
    # The browser is a value of the build the program comes from, not of this machine.
    E2E_BROWSER=$(sed -n 's/^TAVRELO_BROWSER:[A-Z]*=//p' "$source_dir/CMakeCache.txt" 2>/dev/null ||
        true)
    E2E_BROWSER=${E2E_BROWSER:-/usr/bin/xdg-open}
    for f in "シャッター音.wav" fonts.conf; do
        [ -f "$source_dir/$f" ] && cp "$source_dir/$f" "$STATION/"
    done
    printf '[capture]\r\nsource=test\r\n' > "$STATION/capture.ini"
    export HOME=$E2E_ROOT/home
    export XDG_RUNTIME_DIR=$E2E_ROOT/run
    export QT_QPA_PLATFORM=xcb
    mkdir -p "$HOME/gazou"
    # E2E_BROWSER_STUB: a test build whose browser lives in HOME gets one that does nothing
    # (a scenario that records the browser's calls writes its own over it).
    if [ -n "${E2E_BROWSER_STUB:-}" ]; then
        case $(e2e_browser_path) in
        "$HOME"/*) ;;
        *) e2e_fail "a stub browser goes only into the station's HOME, not $(e2e_browser_path)" ;;
        esac
        printf '#!/bin/sh\nexit 0\n' > "$(e2e_browser_path)"
        chmod +x "$(e2e_browser_path)"
    fi

    # -noreset: by default the server resets when its last client leaves and drops any client
    # still in its connection handshake then; an xdotool poll ending just as the station
    # connects left the station with "could not connect to display" and an abort.
    exec 5> "$E2E_ROOT/display"
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp -noreset > "$E2E_ROOT/xvfb.log" 2>&1 &
    E2E_XVFB=$!
    exec 5>&-
    local n
    for _ in $(seq 100); do
        n=$(cat "$E2E_ROOT/display" 2>/dev/null || true)
        [ -n "$n" ] && break
        sleep 0.1
    done
    [ -n "$n" ] || e2e_fail "Xvfb did not start"
    export DISPLAY=:$n
    trap e2e_cleanup EXIT
    e2e_session_bus
    E2E_NAME=$(basename "$0" .sh)
    E2E_OUTPUT=${E2E_OUTPUT:-$source_dir/e2e-output/$E2E_NAME}
    rm -rf "$E2E_OUTPUT"
    mkdir -p "$E2E_OUTPUT"
    E2E_SHOTS=0
}

# A session bus, as the station's desktop has one. Without it, Qt's accessibility bridge has
# libdbus look for one through dbus-launch, forked from the station's bus thread; between that
# fork and its exec the child allocates memory. A sanitized build's allocator does not hand its
# locks over a fork: one that another thread of the station held then stays taken in the child,
# the child never gets to its exec, and the station's start waits for its answer for ever,
# without a window.
e2e_session_bus() {
    unset DBUS_SESSION_BUS_ADDRESS
    dbus-daemon --session --address="unix:path=$XDG_RUNTIME_DIR/bus" --nofork --nopidfile \
        > "$E2E_ROOT/dbus.log" 2>&1 &
    E2E_BUS=$!
    for _ in $(seq 200); do
        [ -S "$XDG_RUNTIME_DIR/bus" ] && break
        sleep 0.05
    done
    [ -S "$XDG_RUNTIME_DIR/bus" ] || e2e_fail "the session bus did not start"
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
}

e2e_handoff() {
    printf '%s\r\n' "$1" > "$HOME/output.csv"
}

e2e_start() {
    (cd "$STATION" && exec ./tavrelo > "$E2E_ROOT/station.log" 2>&1) &
    E2E_PID=$!
    # Bounded: a station that ends or hangs before its window fails here, with its output,
    # rather than at the test's own time limit.
    WINDOW=$(timeout 60 xdotool search --sync --onlyvisible --name '^Tavrelo' 2>/dev/null |
        head -n 1) || e2e_no_window
    [ -n "$WINDOW" ] || e2e_no_window
}

# Fails a start that showed no window, saying whether the station still runs or how it ended.
e2e_no_window() {
    kill -0 "$E2E_PID" 2>/dev/null && e2e_fail "the main window did not appear (the station still runs)"
    local status=0
    wait "$E2E_PID" || status=$?
    E2E_PID=
    e2e_fail "the main window did not appear (the station ended with status $status)"
}

# Gives a window the keyboard focus. Without a window manager nothing activates a window, so the
# focus is set straight; under one (e2e_start_wm) the window is activated through it, as a
# click on the window would.
e2e_focus() {
    if [ -n "${E2E_WM:-}" ]; then
        xdotool windowactivate --sync "${1:-$WINDOW}"
    else
        xdotool windowfocus --sync "${1:-$WINDOW}"
    fi
}

# Starts a window manager on the scenario's display (openbox or xfwm4, with their own default
# key bindings: Alt+F4 closes the active window) and waits until it manages the screen. Its
# output goes to wm.log beside the station.
e2e_start_wm() {
    local wm=$1
    case $wm in
    openbox) openbox --sm-disable > "$E2E_ROOT/wm.log" 2>&1 & ;;
    xfwm4) xfwm4 --compositor=off --sm-client-disable > "$E2E_ROOT/wm.log" 2>&1 & ;;
    *) e2e_fail "no such window manager here: $wm" ;;
    esac
    E2E_WM=$!
    for _ in $(seq 100); do
        # The window manager names itself on a window that the root window points to.
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        kill -0 "$E2E_WM" 2>/dev/null || break
        sleep 0.1
    done
    cat "$E2E_ROOT/wm.log" >&2 || true
    e2e_fail "$wm did not start"
}

# Waits until a glob matches at least one file; prints the first match.
e2e_wait_for_file() {
    local pattern=$1
    for _ in $(seq 100); do
        # shellcheck disable=SC2086
        for f in $pattern; do
            [ -e "$f" ] && { echo "$f"; return 0; }
        done
        sleep 0.1
    done
    e2e_fail "no file matches $pattern"
}

# Waits up to five seconds for process $1 to end, failing with message $2 when it does not;
# then sets E2E_STATUS to its exit status.
e2e_wait_gone() {
    local pid=$1
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
        e2e_fail "$2"
    fi
    E2E_STATUS=0
    wait "$pid" || E2E_STATUS=$?
}

# The build's browser, "~" being the station's HOME as for the station.
e2e_browser_path() {
    case $E2E_BROWSER in
    "~") echo "$HOME" ;;
    "~/"*) echo "$HOME/${E2E_BROWSER#"~/"}" ;;
    *) echo "$E2E_BROWSER" ;;
    esac
}

# Whether the build's browser can be started here.
e2e_browser_runs() {
    local browser
    browser=$(e2e_browser_path)
    [ -f "$browser" ] && [ -x "$browser" ]
}

# After the exit button with the chart option on: on a machine without the build's browser
# the station says that the chart page did not open; answers that message.
e2e_answer_chart_message() {
    e2e_browser_runs && return 0
    e2e_answer_message
}

e2e_screenshot() {
    import -window root "$1"
}

e2e_stop() {
    [ -n "${E2E_PID:-}" ] || return 0
    kill -TERM "$E2E_PID" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$E2E_PID" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$E2E_PID" 2>/dev/null || true
    wait "$E2E_PID" 2>/dev/null || true
    E2E_PID=
}

e2e_cleanup() {
    # A share left stalling would hold the station's end and its own.
    [ -n "${E2E_SHARE:-}" ] && { e2e_share_control "stall off" 2>/dev/null || true; }
    e2e_stop
    if [ -n "${E2E_SHARE:-}" ]; then
        kill "$E2E_SHARE" 2>/dev/null || true
        wait "$E2E_SHARE" 2>/dev/null || true
    fi
    if [ -n "${E2E_ORTHANC:-}" ]; then
        kill "$E2E_ORTHANC" 2>/dev/null || true
        wait "$E2E_ORTHANC" 2>/dev/null || true
    fi
    # The station may still have been writing (a sanitizer's report) when the scenario failed:
    # its whole output, now that it has ended.
    if [ -n "${E2E_FAILED:-}" ] && [ -n "${E2E_OUTPUT:-}" ] &&
        [ -f "${E2E_ROOT:-}/station.log" ]; then
        cp "$E2E_ROOT/station.log" "$E2E_OUTPUT/station.log" 2>/dev/null || true
    fi
    if [ -n "${E2E_WM:-}" ]; then
        kill "$E2E_WM" 2>/dev/null || true
        wait "$E2E_WM" 2>/dev/null || true
    fi
    if [ -n "${E2E_BUS:-}" ]; then
        kill "$E2E_BUS" 2>/dev/null || true
        wait "$E2E_BUS" 2>/dev/null || true
    fi
    kill "$E2E_XVFB" 2>/dev/null || true
    wait "$E2E_XVFB" 2>/dev/null || true
    if [ -n "${E2E_KEEP:-}" ]; then
        echo "kept $E2E_ROOT" >&2
    else
        rm -rf "$E2E_ROOT"
    fi
}

# Puts the save folder $HOME/gazou behind the tests' share file system (every operation $1
# microseconds late, 0 unless given), passing through to $E2E_SHARE_BACKING. Skips (77) where
# the machine cannot mount it: it needs root and /dev/fuse.
e2e_share() {
    local program=$E2E_BUILD_DIR/tests/tavrelo_sharefs
    [ "$(id -u)" -eq 0 ] && [ -e /dev/fuse ] && [ -x "$program" ] || {
        echo "SKIP: the share file system needs root, /dev/fuse and $program"
        exit 77
    }
    E2E_SHARE_BACKING=$E2E_ROOT/share-backing
    mkdir -p "$E2E_SHARE_BACKING" "$HOME/gazou"
    "$program" "$E2E_SHARE_BACKING" "$HOME/gazou" --delay-us "${1:-0}" -f -o auto_unmount \
        > "$E2E_ROOT/sharefs.log" 2>&1 &
    E2E_SHARE=$!
    for _ in $(seq 100); do
        [ -e "$HOME/gazou/.sharefs" ] && return 0
        sleep 0.1
    done
    e2e_fail "the share file system did not mount"
}

# Writes a control line ("stall fsync 15000", "stall off") to the share file system.
e2e_share_control() {
    printf '%s\n' "$1" > "$HOME/gazou/.sharefs"
}

# The share's count of operations of kind $1 so far.
e2e_share_count() {
    sed -n "s/^$1 //p" "$HOME/gazou/.sharefs" | head -n 1 | grep . || echo 0
}

# Saves a screenshot of a window (the main window unless given; "root" for the whole screen)
# as $E2E_OUTPUT/NN-NAME.png, numbered in the order taken. A window that is gone is skipped.
e2e_shot() {
    local name=$1 window=${2:-${WINDOW:-root}}
    E2E_SHOTS=$((E2E_SHOTS + 1))
    import -window "$window" "$(printf '%s/%02d-%s.png' "$E2E_OUTPUT" "$E2E_SHOTS" "$name")" \
        2>/dev/null || echo "screenshot $name: window $window is gone" >&2
}

# Starts the station without waiting for anything: for starts that end in a message.
e2e_launch() {
    (cd "$STATION" && exec ./tavrelo >> "$E2E_ROOT/station.log" 2>&1) &
    E2E_PID=$!
}

# Waits for the main window of the running station (its caption names the clinic, so a message
# box titled "Tavrelo" alone does not count); sets WINDOW.
e2e_wait_main_window() {
    WINDOW=$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$E2E_PID" \
        --name '^Tavrelo \(' 2>/dev/null | head -n 1) || e2e_fail "the main window did not appear"
    [ -n "$WINDOW" ] || e2e_fail "the main window did not appear"
}

# Waits for a message box of the station (titled "Tavrelo" alone), other than the windows
# given; prints its window id.
e2e_wait_message() {
    local box
    for _ in $(seq 100); do
        for box in $(xdotool search --all --onlyvisible --pid "$E2E_PID" --name '^Tavrelo$' \
            2>/dev/null); do
            case " $* " in *" $box "*) continue ;; esac
            echo "$box"
            return 0
        done
        sleep 0.1
    done
    e2e_fail "no message box came up"
}

# Answers a message box with a key (Return for its default button, Escape for Cancel) until it
# is gone. The key goes through XTEST to the focused box: a key sent to a window that vanishes
# between press and release would leave it held down on the server.
e2e_answer() {
    local box=$1 key=${2:-Return}
    for _ in $(seq 20); do
        xdotool getwindowname "$box" > /dev/null 2>&1 || return 0
        xdotool windowfocus --sync "$box" 2>/dev/null || true
        xdotool key "$key"
        sleep 0.3
    done
    e2e_fail "the message box did not close"
}

# Waits for the program's next message box and answers it with a key (default Return).
e2e_answer_message() {
    local box
    box=$(e2e_wait_message) || e2e_fail "no message box came up"
    e2e_answer "$box" "${1:-Return}"
}

# Reads a profile key of the station ("" when missing).
e2e_profile_value() {
    tr -d '\r' < "$STATION/tavrelo.ini" 2>/dev/null | sed -n "s/^$1=//p"
}

# Clicks at a point of the main window's client area: e2e_click "X Y".
e2e_click() {
    # shellcheck disable=SC2086
    xdotool mousemove --window "$WINDOW" $1 click 1
}

# The text of an editable box at a point of the main window, through the clipboard.
e2e_box_text() {
    e2e_focus
    e2e_click "$1"
    xdotool key --window "$WINDOW" ctrl+a ctrl+c
    sleep 0.3
    xclip -o -selection clipboard 2>/dev/null || true
}

# Clicks the exit button and waits for the station to end with status 0.
# With the chart option on and no browser on the machine, the exit first says that the chart
# page could not be opened: that message is answered (a test build with its own browser sets
# E2E_OWN_BROWSER=1, and then no message may come).
e2e_exit_button() {
    e2e_focus
    e2e_click "491 281"
    if [ -z "${E2E_OWN_BROWSER:-}" ] && ! e2e_browser_runs; then
        local box
        for _ in $(seq 50); do
            kill -0 "$E2E_PID" 2>/dev/null || break
            box=$(xdotool search --all --onlyvisible --pid "$E2E_PID" --name '^Tavrelo$' \
                2>/dev/null | head -n 1) || true
            if [ -n "$box" ]; then
                xdotool windowfocus --sync "$box" 2>/dev/null || true
                xdotool key Return
            fi
            sleep 0.1
        done
    fi
    e2e_wait_gone "$E2E_PID" "the exit button did not end the program"
    E2E_PID=
    [ "$E2E_STATUS" -eq 0 ] || e2e_fail "the program ended with status $E2E_STATUS"
}

# Where a window is on the screen: "X Y".
e2e_window_origin() {
    xdotool getwindowgeometry "${1:-$WINDOW}" |
        sed -n 's/^ *Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p'
}

# How many files of the save folder ($HOME/gazou unless given) match a name pattern.
e2e_count() {
    find "${2:-$HOME/gazou}" -maxdepth 1 -type f -name "$1" | wc -l
}

# Waits up to 30 s until at least $2 files match pattern $1 in folder $4 ($HOME/gazou unless
# given); fails naming $3.
e2e_wait_count() {
    local pattern=$1 want=$2 what=$3 folder=${4:-$HOME/gazou}
    for _ in $(seq 300); do
        [ "$(e2e_count "$pattern" "$folder")" -ge "$want" ] && return 0
        sleep 0.1
    done
    e2e_fail "$what: $(e2e_count "$pattern" "$folder") files $pattern, expected $want"
}

# Takes a still with Ctrl+N in the main window and waits up to 10 s for its file in the save
# folder; fails unless exactly one still was added.
e2e_take_still() {
    local before
    before=$(e2e_count '*.jpg')
    e2e_focus
    xdotool key ctrl+n
    for _ in $(seq 100); do
        [ "$(e2e_count '*.jpg')" -gt "$before" ] && break
        sleep 0.1
    done
    [ "$(e2e_count '*.jpg')" -eq $((before + 1)) ] ||
        e2e_fail "Ctrl+N: $(e2e_count '*.jpg') stills, expected $((before + 1))"
}

# Waits until no file matching $1 has been added to the save folder for two seconds, so that a
# capture has ended whatever the load on the machine; prints the count. Fails when files keep
# coming for 30 s: a burst that does not stop.
e2e_wait_settled() {
    local pattern=$1 what=${2:-the capture} count last quiet=0
    last=$(e2e_count "$pattern")
    for _ in $(seq 300); do
        sleep 0.1
        count=$(e2e_count "$pattern")
        if [ "$count" -eq "$last" ]; then
            quiet=$((quiet + 1))
            [ "$quiet" -ge 20 ] && { echo "$count"; return 0; }
        else
            quiet=0
            last=$count
        fi
    done
    e2e_fail "$what did not end: still storing files after 30 s ($last)"
}

# A part of the main window's client area as it looks now, for comparing with another look of
# the same part: e2e_look NAME "X Y W H". The looks are private to the scenario ($E2E_ROOT).
# The pointer goes to the window's top-left corner first, so no hover highlight is in the look.
e2e_look() {
    local name=$1 x y w h
    read -r x y w h <<< "$2"
    mkdir -p "$E2E_ROOT/looks"
    xdotool mousemove --window "$WINDOW" 1 1
    import -window "${3:-$WINDOW}" -crop "${w}x${h}+${x}+${y}" +repage \
        "$E2E_ROOT/looks/$name.png" 2>/dev/null || e2e_fail "could not take the look $name"
}

# Fails naming $3 (the preview unless given) unless the part "X Y W H" of the main window looks
# different in each of $2 looks (3 unless given) from the look some 300 ms before it: a live
# preview keeps moving, frame after frame.
e2e_expect_moving() {
    local geometry=$1 looks=${2:-3} what=${3:-the preview} i
    e2e_look moving0 "$geometry"
    for i in $(seq "$looks"); do
        sleep 0.3
        e2e_look "moving$i" "$geometry"
        ! e2e_same_look "moving$((i - 1))" "moving$i" || e2e_fail "$what stopped moving (look $i)"
    done
}

# Whether two looks are the same, pixel for pixel.
e2e_same_look() {
    local differing
    differing=$(compare -metric AE "$E2E_ROOT/looks/$1.png" "$E2E_ROOT/looks/$2.png" null: 2>&1 ||
        true)
    [ "$differing" = 0 ]
}

# Waits up to 20 s until the part "X Y W H" of the main window looks like the look $2 (taken
# earlier with e2e_look), or with "other" as $4 until it looks different; fails naming $3.
e2e_wait_look() {
    local geometry=$1 want=$2 what=$3 other=${4:-}
    for _ in $(seq 100); do
        e2e_look now "$geometry"
        if [ -n "$other" ]; then
            e2e_same_look now "$want" || return 0
        else
            e2e_same_look now "$want" && return 0
        fi
        sleep 0.2
    done
    cp "$E2E_ROOT/looks/now.png" "$E2E_OUTPUT/unexpected-look.png" 2>/dev/null || true
    e2e_fail "$what (the window part as it looks now: unexpected-look.png)"
}

# The movie/burst button's caption and the burst mode box's tick, as parts of the main window:
# the middle of Command1 (330,192, 159 x 71, away from its focus frame) and the box of Check1
# (Picture3 at 328,116: 6,-2).
E2E_CAPTION="370 212 80 30"
E2E_BURST_BOX="334 116 18 20"

# A little-endian 32-bit number at byte offset $2 of file $1.
e2e_u32() {
    od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '
}

# Checks an AVI's first stream header: video, $2 frames per second, $3 frames.
e2e_check_avi() {
    local file=$1 want_rate=$2 want_frames=$3 offset
    [ "$(head -c 4 "$file")" = RIFF ] || e2e_fail "$file is not a RIFF file"
    offset=$(grep -obUa 'strh' "$file" | head -n 1 | cut -d: -f1 || true)
    [ -n "$offset" ] || e2e_fail "$file has no stream header"
    local data=$((offset + 8))
    [ "$(dd if="$file" bs=1 skip="$data" count=4 2>/dev/null)" = vids ] ||
        e2e_fail "$file: the first stream is not video"
    local scale rate length
    scale=$(e2e_u32 "$file" $((data + 20)))
    rate=$(e2e_u32 "$file" $((data + 24)))
    length=$(e2e_u32 "$file" $((data + 32)))
    [ "$scale" -gt 0 ] || e2e_fail "$file: scale 0"
    [ $((rate % scale)) -eq 0 ] && [ $((rate / scale)) -eq "$want_rate" ] ||
        e2e_fail "$file: frame rate $rate/$scale, expected $want_rate"
    [ "$length" -eq "$want_frames" ] || e2e_fail "$file: $length frames, expected $want_frames"
}

# Starts Debian's Orthanc as the clinic's PACS, on free loopback ports with its own storage in
# $E2E_ROOT/pacs, and waits (bounded) until it answers; sets DICOM_PORT and HTTP_PORT. Orthanc
# 1.10 listens on every interface: it answers HTTP only on the loopback and stores only from the
# station's AE title at 127.0.0.1. It is stopped with the scenario. An argument adds members to
# its configuration (`, "Key": value`).
e2e_orthanc() {
    local free_port='import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
    DICOM_PORT=$(python3 -c "$free_port")
    HTTP_PORT=$(python3 -c "$free_port")
    while [ "$HTTP_PORT" = "$DICOM_PORT" ]; do HTTP_PORT=$(python3 -c "$free_port"); done
    PACS=$E2E_ROOT/pacs
    mkdir -p "$PACS"
    cat > "$PACS/orthanc.json" <<JSON
{ "Name": "TavreloTest", "StorageDirectory": "$PACS/storage", "IndexDirectory": "$PACS/storage",
  "HttpPort": $HTTP_PORT, "DicomPort": $DICOM_PORT, "DicomAet": "TESTPACS",
  "DicomCheckCalledAet": true, "RemoteAccessAllowed": false, "AuthenticationEnabled": false,
  "Plugins": [], "DicomAlwaysAllowStore": false, "DicomCheckModalityHost": true,
  "DicomModalities": { "station": { "AET": "TAVRELO", "Host": "127.0.0.1", "Port": 104 } }${1:-} }
JSON
    Orthanc "$PACS/orthanc.json" > "$PACS/orthanc.log" 2>&1 &
    E2E_ORTHANC=$!
    for _ in $(seq 200); do e2e_rest /system > /dev/null && return 0; sleep 0.1; done
    e2e_fail "Orthanc did not come up: $(tail -n 5 "$PACS/orthanc.log")"
}

# A GET on the test's Orthanc's REST API: e2e_rest PATH.
e2e_rest() { curl -sf --max-time 10 "http://127.0.0.1:$HTTP_PORT$1"; }

# The number of entries of the JSON list at PATH of the test's Orthanc.
e2e_rest_count() { e2e_rest "$1" | python3 -c 'import json,sys; print(len(json.load(sys.stdin)))'; }
