#!/usr/bin/env bash
# `cmake --install` lays out a program folder: the program, the shutter sound and the font
# alias, the desktop entry naming the installed program (valid for the system's validator), and
# the icon in the hicolor sizes.
# The installed program starts there and writes its profile beside itself.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
build=$(dirname "$1")
e2e_handoff 'P000123,20261222,山田 花子'

prefix=$E2E_ROOT/installed
cmake --install "$build" --prefix "$prefix" > "$E2E_ROOT/install.log" ||
    e2e_fail "cmake --install failed: $(cat "$E2E_ROOT/install.log")"
for f in tavrelo シャッター音.wav fonts.conf; do
    [ -f "$prefix/$f" ] || e2e_fail "the install lacks $f"
done
[ -x "$prefix/tavrelo" ] || e2e_fail "the installed program is not executable"
[ ! -e "$prefix/tavrelo.ini" ] || e2e_fail "the install ships a profile"
desktop=$prefix/share/applications/tavrelo.desktop
[ -f "$desktop" ] || e2e_fail "no desktop entry"
grep -qx "Exec=\"$prefix/tavrelo\"" "$desktop" || e2e_fail "the entry runs $(grep ^Exec= "$desktop")"
for key in 'Type=Application' 'Name=Tavrelo' 'Icon=tavrelo' 'Terminal=false'; do
    grep -qx "$key" "$desktop" || e2e_fail "the desktop entry lacks $key"
done
grep -q '^Name\[ja\]=' "$desktop" || e2e_fail "the desktop entry has no Japanese name"
grep -q '^Categories=AudioVideo;Video;' "$desktop" || e2e_fail "the desktop entry's categories"
# A menu leaves out an entry that the system's own validator refuses.
desktop-file-validate "$desktop" > "$E2E_ROOT/validate.log" 2>&1 ||
    e2e_fail "the desktop entry does not validate: $(cat "$E2E_ROOT/validate.log")"
for size in 16 22 24 32 48 64 128 256; do
    icon=$prefix/share/icons/hicolor/${size}x${size}/apps/tavrelo.png
    [ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x${size}" ] ||
        e2e_fail "no ${size}x${size} icon"
done

# The installed folder is a station: the test pattern, then the exit button writes the profile.
printf '[capture]\r\nsource=test\r\n' > "$prefix/capture.ini"
STATION=$prefix
e2e_launch
e2e_wait_main_window
e2e_shot installed-main-window
e2e_exit_button
[ -f "$prefix/tavrelo.ini" ] || e2e_fail "the installed program wrote no profile beside itself"
[ "$(e2e_profile_value My_Save_Path_root)" = "$HOME/gazou" ] || e2e_fail "the profile's save folder"
echo "PASS: installed program folder"
