#!/usr/bin/env bash
# Shared steps of the end-to-end tests: a fresh station folder with its own HOME, a virtual X
# server, the program started in it, and helpers to drive it with xdotool.
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_setup "$1"                  # $1: the built tavrelo; sets STATION, HOME, DISPLAY ...
#   e2e_handoff 'P001,x,山田 花子'    # writes the hand-off file
#   e2e_start                       # starts the station, waits for its main window: $WINDOW
#   e2e_focus; xdotool key ctrl+n   # drive it
#   e2e_wait_for_file "$HOME/gazou/*.jpg"
#   e2e_stop                        # ends it with SIGTERM (its close request), SIGKILL if it hangs
#
# Screenshots for a person to look at go to $E2E_OUTPUT (CTest sets it per test; by default
# e2e-output/<test> beside the program): e2e_shot NAME [WINDOW].
set -euo pipefail

e2e_fail() {
    echo "FAIL: $*" >&2
    # The screen as it was when the scenario failed, for the person who looks into it.
    if [ -n "${E2E_OUTPUT:-}" ] && [ -n "${DISPLAY:-}" ]; then
        import -window root "$E2E_OUTPUT/failed.png" 2>/dev/null || true
    fi
    exit 1
}

e2e_setup() {
    local program=$1
    local source_dir
    source_dir=$(dirname "$program")
    E2E_ROOT=$(mktemp -d /tmp/tavrelo-e2e.XXXXXX)
    STATION=$E2E_ROOT/station
    mkdir -p "$STATION" "$E2E_ROOT/home" "$E2E_ROOT/run"
    chmod 700 "$E2E_ROOT/run"
    cp "$program" "$STATION/tavrelo"
    for f in "シャッター音.wav" fonts.conf; do
        [ -f "$source_dir/$f" ] && cp "$source_dir/$f" "$STATION/"
    done
    printf '[capture]\r\nsource=test\r\n' > "$STATION/capture.ini"
    export HOME=$E2E_ROOT/home
    export XDG_RUNTIME_DIR=$E2E_ROOT/run
    export QT_QPA_PLATFORM=xcb
    mkdir -p "$HOME/gazou"

    exec 5> "$E2E_ROOT/display"
    Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp > "$E2E_ROOT/xvfb.log" 2>&1 &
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
    E2E_NAME=$(basename "$0" .sh)
    E2E_OUTPUT=${E2E_OUTPUT:-$source_dir/e2e-output/$E2E_NAME}
    rm -rf "$E2E_OUTPUT"
    mkdir -p "$E2E_OUTPUT"
    E2E_SHOTS=0
}

e2e_handoff() {
    printf '%s\r\n' "$1" > "$HOME/output.csv"
}

e2e_start() {
    (cd "$STATION" && exec ./tavrelo > "$E2E_ROOT/station.log" 2>&1) &
    E2E_PID=$!
    WINDOW=$(xdotool search --sync --onlyvisible --name '^Tavrelo' 2>/dev/null | head -n 1) ||
        e2e_fail "the main window did not appear"
    [ -n "$WINDOW" ] || e2e_fail "the main window did not appear"
}

e2e_focus() {
    xdotool windowfocus --sync "${1:-$WINDOW}"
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

# After the exit button with the chart option on: on a machine without the build's browser
# the station says that the chart page did not open; answers that message.
e2e_answer_chart_message() {
    [ -x /usr/bin/xdg-open ] && return 0
    local box
    box=$(timeout 20 xdotool search --all --sync --onlyvisible --pid "$E2E_PID" \
        --name '^Tavrelo$' | head -n 1) || e2e_fail "no message that the chart did not open"
    for _ in $(seq 20); do
        xdotool getwindowname "$box" > /dev/null 2>&1 || return 0
        xdotool windowfocus --sync "$box" 2>/dev/null || true
        xdotool key Return
        sleep 0.3
    done
    e2e_fail "the message that the chart did not open did not close"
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
    e2e_stop
    kill "$E2E_XVFB" 2>/dev/null || true
    wait "$E2E_XVFB" 2>/dev/null || true
    if [ -n "${E2E_KEEP:-}" ]; then
        echo "kept $E2E_ROOT" >&2
    else
        rm -rf "$E2E_ROOT"
    fi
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
    if [ -z "${E2E_OWN_BROWSER:-}" ] && [ ! -x /usr/bin/xdg-open ]; then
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
