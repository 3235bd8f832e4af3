#!/usr/bin/env bash
# A still at two capture sizes: each JPEG has the size asked.
source ./camera-lib.sh
vm_camera "$1"
sizes=
for size in "640 480" "1280 720"; do
    set -- $size
    if [ -z "${E2E_PID:-}" ]; then vm_station "$1" "$2" 25 2; else vm_restart "$1" "$2" 25 2; fi
    e2e_take_still
    still=$(ls -t "$HOME"/gazou/*.jpg | head -n 1)
    got=$(identify -format '%wx%h' "$still")
    [ "$got" = "${1}x${2}" ] || e2e_fail "$(basename "$still") is $got, asked ${1}x${2}"
    sizes="$sizes $got"
done
ok "stills of$sizes"
