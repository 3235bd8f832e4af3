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
set -euo pipefail

e2e_fail() {
    echo "FAIL: $*" >&2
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
