#!/usr/bin/env bash
# The format dialog's list for the camera is the driver's own: each size v4l2-ctl lists, once,
# with its best rate, and nothing else.
source ./camera-lib.sh
vm_camera "$1"
listed=$("$FORMATS" "$NODE") || e2e_fail "the format list could not be read: $listed"
v4l2-ctl -d "$NODE" --list-formats-ext > /tmp/formats-ext.txt
echo "the station lists:"
echo "$listed" | sed 's/^/  /'
want=$($PY - /tmp/formats-ext.txt <<'PY'
import re, sys
best = {}
kind = {}
for line in open(sys.argv[1]):
    m = re.search(r"\[\d+\]: '(\w+)'", line)
    if m:
        compressed = m.group(1) in ('MJPG', 'JPEG')
    m = re.search(r'Size: Discrete (\d+)x(\d+)', line)
    if m:
        size = (int(m.group(1)), int(m.group(2)))
        best.setdefault(size, 0.0)
    m = re.search(r'\(([\d.]+) fps\)', line)
    if m and float(m.group(1)) >= best[size]:
        if float(m.group(1)) > best[size] or not compressed:
            kind[size] = 'MJPEG' if compressed else 'raw'
        best[size] = float(m.group(1))
for size in sorted(best, key=lambda s: (s[0] * s[1], s[0])):
    print(f'{size[0]} x {size[1]}, {best[size]:g} fps, {kind[size]}')
PY
)
got=$(echo "$listed" | sed -E '/, MJPEG$/!s/, [^,]+$/, raw/')
[ "$got" = "$want" ] || e2e_fail "the format list differs from v4l2-ctl's: $(diff <(echo "$want") <(echo "$got") | tr '\n' ' ')"
ok "$(echo "$listed" | wc -l) sizes, as v4l2-ctl lists them: $(echo "$listed" | tr '\n' ';' | sed 's/;$//')"
