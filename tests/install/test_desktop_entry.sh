#!/usr/bin/env bash
# Installs the build folder into a scratch root, as `cmake --install` or the package would, and
# checks the desktop entry it made with the system's own validator: a menu drops an entry the
# validator refuses.
#
#     bash test_desktop_entry.sh BUILD_DIR
set -euo pipefail
build=$1
root=$(mktemp -d /tmp/tavrelo-install.XXXXXX)
trap 'rm -rf "$root"' EXIT
DESTDIR=$root cmake --install "$build" --prefix /opt/tavrelo > "$root.log" 2>&1 ||
    { cat "$root.log" >&2; rm -f "$root.log"; echo "FAIL: the install failed" >&2; exit 1; }
rm -f "$root.log"
entries=$(find "$root" -name tavrelo.desktop)
[ "$(wc -l <<< "$entries")" -eq 1 ] && [ -n "$entries" ] ||
    { echo "FAIL: the install made no single desktop entry: $entries" >&2; exit 1; }
grep -qx 'Exec="/opt/tavrelo/tavrelo"' "$entries" ||
    { echo "FAIL: the entry runs $(grep '^Exec=' "$entries")" >&2; exit 1; }
desktop-file-validate "$entries" || { echo "FAIL: the desktop entry does not validate" >&2; exit 1; }
echo "PASS: the installed desktop entry validates"
