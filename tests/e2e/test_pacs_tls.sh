#!/usr/bin/env bash
# A PACS that takes DICOM only over TLS and asks for the station's certificate, with
# certificates made here by openssl: the real program, with the section's TLS files and the
# Japanese ISO 2022 character set, files a still in it under the patient's Japanese name, and
# the caption says the PACS is reached. Started again trusting another authority, it sends
# nothing: the next still waits and the caption says the PACS is not reached.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"

CERTS=$E2E_ROOT/certs
mkdir -p "$CERTS"
authority() {
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$CERTS/$1.key" -out "$CERTS/$1.pem" \
        -days 2 -subj "/CN=$1" -addext basicConstraints=critical,CA:TRUE \
        -addext keyUsage=critical,keyCertSign,cRLSign 2> /dev/null ||
        e2e_fail "openssl could not make the authority $1"
}
issued() {
    printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth,clientAuth\n%s\n' "$2" > "$CERTS/$1.ext"
    openssl req -newkey rsa:2048 -nodes -keyout "$CERTS/$1.key" -out "$CERTS/$1.csr" \
        -subj "/CN=$1" 2> /dev/null &&
        openssl x509 -req -in "$CERTS/$1.csr" -CA "$CERTS/clinic.pem" -CAkey "$CERTS/clinic.key" \
            -CAcreateserial -days 2 -out "$CERTS/$1.pem" -extfile "$CERTS/$1.ext" 2> /dev/null ||
        e2e_fail "openssl could not make the certificate $1"
}
authority clinic
authority elsewhere
issued pacs 'subjectAltName=IP:127.0.0.1'
issued station ''
chmod 0640 "$CERTS/station.key"

e2e_orthanc ", \"DicomTlsEnabled\": true, \"DicomTlsCertificate\": \"$CERTS/pacs.pem\",
  \"DicomTlsPrivateKey\": \"$CERTS/pacs.key\", \"DicomTlsTrustedCertificates\": \"$CERTS/clinic.pem\",
  \"DicomTlsRemoteCertificateRequired\": true"

profile() {
    printf '[Tavrelo]\r\nclip_open_on_off=0\r\n\r\n[DICOM]\r\nEnabled=1\r\nHost=127.0.0.1\r\nPort=%s\r\nCalledAE=TESTPACS\r\nCharacterSet=ISO 2022 IR 87\r\nTLS=1\r\nTrustedCertificate=%s\r\nCertificate=%s\r\nPrivateKey=%s\r\nSpool=%s\r\n' \
        "$DICOM_PORT" "$CERTS/$1.pem" "$CERTS/station.pem" "$CERTS/station.key" "$E2E_ROOT/spool" > "$STATION/tavrelo.ini"
}
caption_ends() {
    local caption
    for _ in $(seq 200); do
        caption=$(xdotool getwindowname "$WINDOW")
        [[ $caption == *"$1" ]] && return 0
        sleep 0.1
    done
    e2e_fail "caption: $caption, expected it to end with $1"
}

profile clinic
e2e_handoff 'P001,x,山田 花子'
e2e_start
e2e_take_still
for _ in $(seq 300); do
    [ "$(e2e_rest_count /instances)" -ge 1 ] && break
    sleep 0.1
done
[ "$(e2e_rest_count /instances)" -eq 1 ] || e2e_fail "$(e2e_rest_count /instances) objects in the PACS"
patient=$(e2e_rest "/patients/$(e2e_rest /patients | python3 -c 'import json,sys; print(json.load(sys.stdin)[0])')")
python3 - "$patient" <<'PY' || e2e_fail "the patient in the PACS is not P001 山田 花子: $patient"
import json, sys
tags = json.loads(sys.argv[1])["MainDicomTags"]
sys.exit(0 if tags["PatientID"] == "P001" and tags["PatientName"] == "山田 花子" else 1)
PY
caption_ends "PACS: 接続  送信待ち 0  送信失敗 0"
e2e_stop

profile elsewhere
e2e_start
e2e_take_still
caption_ends "PACS: 未接続  送信待ち 1  送信失敗 0"
[ "$(e2e_rest_count /instances)" -eq 1 ] || e2e_fail "a still went to a PACS the station cannot trust"
[ "$(ls "$E2E_ROOT/spool/pending" | grep -c '\.dcm$')" -eq 1 ] || e2e_fail "the still does not wait in pending/"
if grep -q 'PRIVATE KEY' "$E2E_ROOT/station.log"; then e2e_fail "the station's log shows its key"; fi
echo "PASS"
