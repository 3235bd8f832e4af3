#!/usr/bin/env bash
# With the profile's [DICOM] section pointing at a PACS (Debian's Orthanc, run here on loopback
# ports of its own with its own storage), a still and a burst taken in the real program arrive
# in it complete: one object per saved still, under the patient of the hand-off file, in one
# study and one series, each frame the saved JPEG's own bytes. The caption then says the PACS
# is reached with nothing waiting or failed.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
SAVE=$HOME/gazou

e2e_orthanc

printf '[Tavrelo]\r\nrensya=1\r\ncapture_time=2\r\nclip_open_on_off=0\r\n\r\n[DICOM]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=%s\r\nCalledAE=TESTPACS\r\nSpool=%s\r\n' \
    "$DICOM_PORT" "$E2E_ROOT/spool" > "$STATION/tavrelo.ini"
e2e_handoff 'P001,x,山田 花子'
e2e_start

e2e_take_still
e2e_focus
xdotool key alt+r
e2e_wait_count '*.jpg' 3 "the burst stored too few stills"
stills=$(e2e_wait_settled '*.jpg' "the burst")

count() { e2e_rest_count "$1"; }
rest() { e2e_rest "$1"; }
for _ in $(seq 300); do
    [ "$(count /instances)" -ge "$stills" ] && [ -z "$(ls "$E2E_ROOT/spool/pending")" ] && break
    sleep 0.1
done
[ "$(count /instances)" -eq "$stills" ] || e2e_fail "$stills stills saved, $(count /instances) in the PACS"
[ "$(count /patients)" -eq 1 ] || e2e_fail "$(count /patients) patients in the PACS"
[ "$(count /studies)" -eq 1 ] || e2e_fail "$(count /studies) studies in the PACS"
[ "$(count /series)" -eq 1 ] || e2e_fail "$(count /series) series in the PACS"
patient=$(rest "/patients/$(rest /patients | python3 -c 'import json,sys; print(json.load(sys.stdin)[0])')")
python3 - "$patient" <<'PY' || e2e_fail "the patient in the PACS is not P001 山田 花子: $patient"
import json, sys
tags = json.loads(sys.argv[1])["MainDicomTags"]
sys.exit(0 if tags["PatientID"] == "P001" and tags["PatientName"] == "山田 花子" else 1)
PY

# Each frame is a saved still's bytes (an odd-length one padded with one 0x00).
saved=$(for f in "$SAVE"/*.jpg; do
    python3 -c 'import hashlib,sys; b=open(sys.argv[1],"rb").read(); b+=b"\0"*(len(b)%2); print(hashlib.md5(b).hexdigest())' "$f"
done | sort)
arrived=$(for id in $(rest /instances | python3 -c 'import json,sys; print("\n".join(json.load(sys.stdin)))'); do
    rest "/instances/$id/frames/0/raw" | md5sum | cut -d' ' -f1
done | sort)
[ "$saved" = "$arrived" ] || e2e_fail "the frames in the PACS are not the saved stills' bytes"

caption=$(xdotool getwindowname "$WINDOW")
[[ $caption == *"PACS: 接続  送信待ち 0  送信失敗 0" ]] || e2e_fail "caption: $caption"
ls "$E2E_ROOT/spool/sent" | grep -c '\.dcm$' | grep -qx "$stills" || e2e_fail "sent/ does not hold the $stills objects"
echo "PASS"
