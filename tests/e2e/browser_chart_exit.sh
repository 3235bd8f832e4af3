#!/usr/bin/env bash
# The exit button and the chart page, in a test build whose browser is ~/browser-recorder, a
# script that records its arguments. With the option on, the browser is started once with the
# chart address of the current ID as its one argument, percent-encoded (also after an edit of
# the ID box); with it off, or when the window is closed otherwise, no browser is started.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
E2E_OWN_BROWSER=1
CHART=${E2E_CHART_URL:-http://localhost/~kvn/2000.cgi?show=}
ID_BOX="58 30"     # Text3 in Picture6 at 4,2: 0,16 117x28
CHART_OPTION="515 101" # Check2 in Picture1 at 328,92: 130,2 115x15
LOG=$HOME/browser.log
cat > "$HOME/browser-recorder" <<'SCRIPT'
#!/bin/sh
{ echo "call with $# argument(s)"; for a in "$@"; do echo "arg: $a"; done; } >> "$HOME/browser.log"
SCRIPT
chmod +x "$HOME/browser-recorder"

calls() { grep -c '^call' "$LOG" 2>/dev/null || true; }

# Waits for the browser's call number $1 and checks its one argument.
expect_call() {
    local n=$1 address=$2
    for _ in $(seq 50); do
        [ "$(calls)" -ge "$n" ] && break
        sleep 0.1
    done
    [ "$(calls)" -eq "$n" ] || e2e_fail "the browser was started $(calls) times, not $n"
    [ "$(grep '^call' "$LOG" | sed -n "${n}p")" = "call with 1 argument(s)" ] ||
        e2e_fail "call $n: $(grep '^call' "$LOG" | sed -n "${n}p")"
    [ "$(grep '^arg: ' "$LOG" | sed -n "${n}p")" = "arg: $address" ] ||
        e2e_fail "call $n went to '$(grep '^arg: ' "$LOG" | sed -n "${n}p")', not '$address'"
}

no_more_calls() {
    sleep 1
    [ "$(calls)" -eq "$1" ] || e2e_fail "$2: the browser was started"
}

# The ID as handed over: blanks, "&", "#", "?", "%" and Japanese stay in the one value.
e2e_handoff '患者 A&B#1?%,20261222,山田 花子'
e2e_launch
e2e_wait_main_window
e2e_shot option-on
e2e_exit_button
expect_call 1 "${CHART}%E6%82%A3%E8%80%85%20A%26B%231%3F%25"

# An edited ID is the one the chart opens for.
e2e_launch
e2e_wait_main_window
e2e_focus
e2e_click "$ID_BOX"
xdotool key ctrl+a
xdotool type --delay 50 'Q-7_x.~'
sleep 0.3
e2e_shot id-edited
e2e_exit_button
expect_call 2 "${CHART}Q-7_x.~"

# The option off: the exit button starts nothing, and the setting is kept.
e2e_launch
e2e_wait_main_window
e2e_focus
e2e_click "$CHART_OPTION"
sleep 0.3
e2e_shot option-off
e2e_exit_button
no_more_calls 2 "option off"
[ "$(e2e_profile_value KVT_open_on_off)" = 0 ] ||
    e2e_fail "KVT_open_on_off is '$(e2e_profile_value KVT_open_on_off)', not 0"

# On again, but the window ends by its close request (as at a shutdown): no chart page.
e2e_launch
e2e_wait_main_window
e2e_focus
e2e_click "$CHART_OPTION"
sleep 0.3
kill -TERM "$E2E_PID"
e2e_wait_gone "$E2E_PID" "the station did not end on SIGTERM"
E2E_PID=
no_more_calls 2 "close request"
[ "$(e2e_profile_value KVT_open_on_off)" = 1 ] ||
    e2e_fail "KVT_open_on_off is '$(e2e_profile_value KVT_open_on_off)', not 1"
echo "PASS: exit with the chart option on and off"
