#!/usr/bin/env bash
# With the profile's [DICOM] section pointing at a PACS (the test's own Orthanc on loopback),
# a movie recorded in the real program arrives as one multi-frame object under the patient of
# the hand-off file, every frame the saved AVI's frame byte for byte (an odd one padded with
# one 0x00), and nothing is left waiting in the spool.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
SAVE=$HOME/gazou

e2e_orthanc
printf '[Tavrelo]\r\nrensya=0\r\ncapture_time=2\r\nFrame_Rate=15\r\n\r\n[DICOM]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=%s\r\nCalledAE=TESTPACS\r\nModality=ES\r\nSpool=%s\r\n' \
    "$DICOM_PORT" "$E2E_ROOT/spool" > "$STATION/tavrelo.ini"
e2e_handoff 'P002,x,佐藤 一郎'
e2e_start

e2e_focus
xdotool key alt+r
e2e_wait_count '*.avi' 1 "no movie was saved"
movie=$(ls "$SAVE"/*.avi | head -n 1)

for _ in $(seq 300); do
    [ "$(e2e_rest_count /instances)" -ge 1 ] && [ -z "$(ls "$E2E_ROOT/spool/pending")" ] && break
    sleep 0.1
done
[ "$(e2e_rest_count /instances)" -eq 1 ] || e2e_fail "$(e2e_rest_count /instances) objects in the PACS, expected the movie"
id=$(e2e_rest /instances | python3 -c 'import json,sys; print(json.load(sys.stdin)[0])')
tags=$(e2e_rest "/instances/$id/simplified-tags")
python3 - "$tags" <<'PY' || e2e_fail "the movie's tags in the PACS: $tags"
import json, sys
t = json.loads(sys.argv[1])
ok = (t["PatientID"] == "P002" and t["PatientName"] == "佐藤 一郎" and t["Modality"] == "ES"
      and t["SOPClassUID"] == "1.2.840.10008.5.1.4.1.1.77.1.1.1")
sys.exit(0 if ok else 1)
PY

# The AVI's frames, in order, as MD5 sums of their padded bytes.
saved=$(python3 - "$movie" <<'PY'
import hashlib, struct, sys
data = open(sys.argv[1], "rb").read()
def walk(at, end, movi):
    while at + 8 <= end:
        cid, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if cid in (b"RIFF", b"LIST"):
            kind = data[at + 8:at + 12]
            if cid == b"RIFF" or kind == b"movi" or (movi and kind == b"rec "):
                walk(at + 12, at + 8 + size, kind == b"movi" or movi)
        elif movi and cid in (b"00dc", b"00db") and size:
            frame = data[at + 8:at + 8 + size]
            print(hashlib.md5(frame + b"\0" * (len(frame) % 2)).hexdigest())
        at += 8 + size + (size & 1)
walk(0, len(data), False)
PY
)
frames=$(echo "$saved" | wc -l)
[ "$frames" -ge 2 ] || e2e_fail "the saved movie has $frames frames"
[ "$(e2e_rest_count "/instances/$id/frames")" -eq "$frames" ] ||
    e2e_fail "the PACS holds $(e2e_rest_count "/instances/$id/frames") frames of the movie's $frames"
arrived=$(for ((i = 0; i < frames; i++)); do
    e2e_rest "/instances/$id/frames/$i/raw" | md5sum | cut -d' ' -f1
done)
[ "$saved" = "$arrived" ] || e2e_fail "the movie's frames in the PACS are not the saved AVI's"
echo "PASS"
