#!/usr/bin/env bash
# Hand-off files with quoted fields, written in the code page the station was built for
# (E2E_CODEPAGE, UTF-8 unless the test build says CP932): a quoted third field holding a comma
# is shown whole and without its quotes, and a quoted ID holding a comma fills the ID box whole.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
CODEPAGE=${E2E_CODEPAGE:-UTF-8}
NAME_BOX="122 18 197 28" # Text8 in Picture6 at 4,2: 118,16 197x28 (x y w h)
ID_BOX="58 30"           # Text3 in Picture6: 0,16 117x28

handoff() {
    printf '%s\r\n' "$1" | iconv -f UTF-8 -t "$CODEPAGE" > "$HOME/output.csv"
}

# Starts with a hand-off record, saves the name box as $E2E_ROOT/$2.png, leaves it running.
start_with() {
    handoff "$1"
    e2e_launch
    e2e_wait_main_window
    sleep 0.5
    e2e_shot "$2"
    read -r x y w h <<< "$NAME_BOX"
    import -window "$WINDOW" -crop "${w}x${h}+${x}+${y}" +repage "$E2E_ROOT/$2.png"
}

flat() {
    local spread
    spread=$(convert "$1" -colorspace Gray -format '%[fx:standard_deviation]' info:)
    awk -v s="$spread" 'BEGIN { exit !(s < 0.001) }'
}

# What a reader that split at the comma would show: the name up to it.
start_with 'P000123,20261222,山田' split
e2e_stop
start_with 'P000123,20261222,"山田, 花子",外来' quoted
id=$(e2e_box_text "$ID_BOX")
[ "$id" = P000123 ] || e2e_fail "the ID box holds '$id', not P000123"
e2e_stop

flat "$E2E_ROOT/quoted.png" && e2e_fail "the quoted name is not shown"
diff=$(compare -metric AE "$E2E_ROOT/split.png" "$E2E_ROOT/quoted.png" null: 2>&1 || true)
[ "${diff%% *}" != 0 ] || e2e_fail "the quoted name was cut at its comma"

# The quoted field ends at its closing quote: field 3 after it is the name.
start_with '"患者,001",20261222,"山田, 花子"' quoted-id
id=$(e2e_box_text "$ID_BOX")
[ "$id" = '患者,001' ] || e2e_fail "the ID box holds '$id', not 患者,001"
diff=$(compare -metric AE "$E2E_ROOT/quoted.png" "$E2E_ROOT/quoted-id.png" null: 2>&1 || true)
[ "${diff%% *}" = 0 ] || e2e_fail "the name differs when the ID is quoted"
e2e_stop
echo "PASS: quoted hand-off fields ($CODEPAGE)"
