#!/usr/bin/env bash
# The still keys and the still button in a real X session: Ctrl+N and Ctrl with the keypad's
# decimal key (Num Lock on: KP_Decimal, off: KP_Delete) each write the next hhmmss_NN.jpg, in
# the main window and in the clip window; N and Alt+N write nothing; the still button writes
# one; a read-only save folder gives a message and no file.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
SAVE=$HOME/gazou
READ_ONLY_MOUNT=
trap '[ -n "$READ_ONLY_MOUNT" ] && umount "$READ_ONLY_MOUNT" 2>/dev/null; e2e_cleanup' EXIT

e2e_handoff 'P001,x,山田 花子'
e2e_start

stills() { find "$SAVE" -maxdepth 1 -type f -name '*.jpg' | wc -l; }

# Waits until the save folder holds $1 stills; fails when it holds more, or not in time.
expect_stills() {
    local want=$1 what=$2 have
    for _ in $(seq 100); do
        have=$(stills)
        [ "$have" -eq "$want" ] && return 0
        [ "$have" -gt "$want" ] && e2e_fail "$what: $have stills, expected $want"
        sleep 0.1
    done
    e2e_fail "$what: $(stills) stills, expected $want"
}

# Presses keys in a window (the main window unless given) and waits for the count of stills.
press_and_expect() {
    local keys=$1 want=$2
    e2e_focus "${3:-$WINDOW}"
    xdotool key "$keys"
    expect_stills "$want" "$keys"
}

n=0
press_and_expect ctrl+n $((n += 1))
press_and_expect ctrl+shift+n $((n += 1))
# xdotool sets the Num Lock state that the keysym asks for: KP_Decimal is the key with Num Lock
# on, KP_Delete the same key with it off.
press_and_expect ctrl+KP_Decimal $((n += 1))
press_and_expect ctrl+KP_Delete $((n += 1))

# Keys without Ctrl take nothing. They are followed by a click on the still button (Command7
# at 490,192, 161 x 71), so a late still from them would show as one too many.
e2e_focus
xdotool key n
xdotool key alt+n
xdotool mousemove --window "$WINDOW" 570 227 click 1
expect_stills $((n += 1)) "n, alt+n, then the still button"
sleep 0.5
[ "$(stills)" -eq "$n" ] || e2e_fail "n or alt+n took a still"

# The clip window came with the first still; the keys work there too.
CLIP=$(xdotool search --onlyvisible --name '^Clip$' | head -n 1)
[ -n "$CLIP" ] || e2e_fail "the clip window did not appear"
press_and_expect ctrl+n $((n += 1)) "$CLIP"
press_and_expect ctrl+KP_Decimal $((n += 1)) "$CLIP"
sleep 0.3
e2e_shot main-window
e2e_shot clip-window "$CLIP"

# Every name is hhmmss_NN.jpg, a JPEG, and the counters of each second run 00, 01, ... in turn.
for f in "$SAVE"/*.jpg; do
    name=$(basename "$f")
    [[ $name =~ ^[0-9]{6}_[0-9]{2,3}\.jpg$ ]] || e2e_fail "unexpected name $name"
    [ "$(head -c 2 "$f" | od -An -tx1 | tr -d ' ')" = ffd8 ] || e2e_fail "$name is not a JPEG"
done
for second in $(ls "$SAVE" | cut -c1-6 | sort -u); do
    expected=0
    for counter in $(ls "$SAVE" | grep "^${second}_" | sed 's/^.*_\([0-9]*\)\.jpg$/\1/' | sort -n); do
        [ "$((10#$counter))" -eq "$expected" ] || e2e_fail "second $second: counter $counter, expected $expected"
        expected=$((expected + 1))
    done
done

# A save folder that cannot be written: a message, and no file.
if [ "$(id -u)" -eq 0 ]; then
    if mount -t tmpfs -o ro,size=1m tmpfs "$SAVE" 2>/dev/null; then
        READ_ONLY_MOUNT=$SAVE
    fi
else
    chmod a-w "$SAVE"
    READ_ONLY_MOUNT=
fi
if [ "$(id -u)" -ne 0 ] || [ -n "$READ_ONLY_MOUNT" ]; then
    before=$(stills)
    e2e_focus
    xdotool key ctrl+n
    BOX=$(timeout 10 xdotool search --sync --onlyvisible --name '^Tavrelo$' | head -n 1) ||
        e2e_fail "no message for the read-only folder"
    [ -n "$BOX" ] || e2e_fail "no message for the read-only folder"
    e2e_focus "$BOX"
    xdotool key Return
    sleep 0.5
    [ "$(stills)" -eq "$before" ] || e2e_fail "a still appeared in the read-only folder"
    [ -n "$READ_ONLY_MOUNT" ] && umount "$READ_ONLY_MOUNT" && READ_ONLY_MOUNT=
    [ "$(id -u)" -ne 0 ] && chmod u+w "$SAVE"
else
    echo "read-only folder: skipped (cannot mount a read-only folder as root here)" >&2
fi

kill -0 "$E2E_PID" || e2e_fail "the station ended"
echo "PASS"
