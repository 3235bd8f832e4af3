#!/usr/bin/env bash
# The clipboard in a real X session holds the frame of the newest still for another program to
# paste: after the first still, after stills that follow while the station still owns the
# clipboard, and after a text was copied in between; pasted twice, and long after the still. The
# picture pasted is the one the still's file shows (but for the JPEG's quantisation), never an
# earlier still's.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
SAVE=$HOME/gazou
WORK=$E2E_ROOT/compare
mkdir -p "$WORK"

e2e_handoff 'P001,x,山田 花子'
e2e_start

# Takes a still and waits for its file; prints the file's path.
take_still() {
    e2e_take_still
    ls -t "$SAVE"/*.jpg | head -n 1
}

# Pixels of the pasted picture that differ clearly from a still's file (compare's status says
# whether they differ at all).
differing() {
    local count
    count=$(compare -metric AE -fuzz 12% "$1" "$2" null: 2>&1 || true)
    echo "${count%% *}"
}

# The clipboard's picture as another program pastes it; compared with the newest still and
# the one before it.
expect_pasted() {
    local newest=$1 earlier=$2 what=$3 pasted=$WORK/pasted.png near far
    rm -f "$pasted"
    timeout 10 xclip -o -selection clipboard -t image/png > "$pasted" ||
        e2e_fail "$what: the clipboard holds no picture"
    [ "$(identify -format '%wx%h' "$pasted")" = 640x480 ] ||
        e2e_fail "$what: the pasted picture is $(identify -format '%wx%h' "$pasted")"
    near=$(differing "$pasted" "$newest")
    [ "$near" -lt 200 ] || e2e_fail "$what: $near pixels differ from the newest still"
    if [ -n "$earlier" ]; then
        far=$(differing "$pasted" "$earlier")
        [ "$far" -gt $((near + 200)) ] ||
            e2e_fail "$what: the pasted picture is as close to the earlier still ($far, $near)"
    fi
}

first=$(take_still)
expect_pasted "$first" "" "the first still"

# The frames of the test pattern differ from one moment to the next.
sleep 0.7
second=$(take_still)
sleep 0.7
third=$(take_still)
expect_pasted "$third" "$second" "a still after stills"

# A text copied in a box takes the clipboard; the next still puts its picture back.
id=$(e2e_box_text "58 30") # the patient ID box, Text3
[ "$id" = P001 ] || e2e_fail "the copied text did not reach the clipboard: $id"
sleep 0.7
fourth=$(take_still)
expect_pasted "$fourth" "$third" "a still after a copied text"
sleep 0.7
fifth=$(take_still)
expect_pasted "$fifth" "$fourth" "the still after that"

# The picture is converted when it is first pasted: a second paste, and one long after the
# still, get the very same picture.
cp "$WORK/pasted.png" "$WORK/first-paste.png"
expect_pasted "$fifth" "$fourth" "a second paste"
cmp -s "$WORK/pasted.png" "$WORK/first-paste.png" ||
    e2e_fail "a second paste got another picture than the first"
sleep 3
expect_pasted "$fifth" "$fourth" "a paste long after the still"
cmp -s "$WORK/pasted.png" "$WORK/first-paste.png" ||
    e2e_fail "a paste long after the still got another picture"

kill -0 "$E2E_PID" || e2e_fail "the station ended"
echo "PASS"
