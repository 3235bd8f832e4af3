#!/usr/bin/env bash
# A station shared by the members of a group, as the package lays it out: the program folder is
# the group's, setgid and group-writable, and each member runs the station as their own user.
# One member's umask does not lock the others out of the profile; a link one member puts at the
# profile's name never makes another member's station read or write through it; and a user
# outside the group is told that the settings could not be saved. Needs root (it makes the
# users and the group, and removes them afterwards).
[ "$(id -u)" -eq 0 ] || { echo "skipped: making users needs root"; exit 77; }
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"

tag=$$
group=tvg$tag
member=tvm$tag   # the first member, with umask 077
victim=tvv$tag   # a second member
outsider=tvo$tag # not in the group
SHARED_USERS=()
SHARED_BUSES=()
shared_cleanup() {
    local status=$?
    e2e_cleanup
    local bus user
    for bus in "${SHARED_BUSES[@]}"; do
        kill "$bus" 2>/dev/null || true
        wait "$bus" 2>/dev/null || true
    done
    for user in "${SHARED_USERS[@]}"; do
        userdel "$user" 2>/dev/null || true
    done
    groupdel "$group" 2>/dev/null || true
    exit "$status"
}
trap shared_cleanup EXIT

groupadd "$group"
make_user() { # make_user NAME [GROUP]
    useradd -M -N -d "$E2E_ROOT/home-$1" -s /usr/sbin/nologin ${2:+-G "$2"} "$1"
    SHARED_USERS+=("$1")
    install -d -o "$1" -m 700 "$E2E_ROOT/home-$1" "$E2E_ROOT/home-$1/gazou" "$E2E_ROOT/run-$1"
    printf 'P000123,20261222,山田 花子\r\n' > "$E2E_ROOT/home-$1/output.csv"
    chown "$1" "$E2E_ROOT/home-$1/output.csv"
}
make_user "$member" "$group"
make_user "$victim" "$group"
make_user "$outsider"
chmod 755 "$E2E_ROOT"
chgrp "$group" "$STATION"
chmod 2775 "$STATION"

# Runs a command in place of the shell as a user, in that user's own session: home, runtime
# folder, session bus, and the umask given.
exec_as() { # exec_as USER UMASK COMMAND...
    local user=$1 mask=$2
    shift 2
    umask "$mask"
    # A sanitized build's options and plugin registry (scripts/sanitize) go along, so that the
    # station runs there as it does for the user who started the test.
    local keep=() name
    for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS GST_REGISTRY GST_REGISTRY_UPDATE; do
        [ -n "${!name:-}" ] && keep+=("$name=${!name}")
    done
    exec setpriv --reuid "$user" --regid "$(id -g "$user")" --init-groups \
        env -i "${keep[@]}" PATH=/usr/bin:/bin HOME="$E2E_ROOT/home-$user" LANG=C.UTF-8 \
        XDG_RUNTIME_DIR="$E2E_ROOT/run-$user" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_ROOT/run-$user/bus" "$@"
}
for user in "$member" "$victim" "$outsider"; do
    (exec_as "$user" 022 dbus-daemon --session --address="unix:path=$E2E_ROOT/run-$user/bus" \
        --nofork --nopidfile > /dev/null 2>&1) &
    SHARED_BUSES+=($!)
done
for user in "$member" "$victim" "$outsider"; do
    for _ in $(seq 100); do
        [ -S "$E2E_ROOT/run-$user/bus" ] && break
        sleep 0.05
    done
done

# Starts the station as a user with a umask, and waits for its main window.
start_as() {
    (cd "$STATION" && exec_as "$1" "$2" ./tavrelo >> "$E2E_ROOT/station.log" 2>&1) &
    E2E_PID=$!
    e2e_wait_main_window
}

# Ends the running station as a shutdown would and waits for it to be gone.
end_station() {
    kill -TERM "$E2E_PID"
    e2e_wait_gone "$E2E_PID" "$1"
    E2E_PID=
    [ "$E2E_STATUS" -eq 0 ] || e2e_fail "$1: the station ended with status $E2E_STATUS"
}

profile=$STATION/tavrelo.ini

# The first member's station, under umask 077, makes the profile: the group can still use it.
start_as "$member" 077
end_station "the first member's station"
[ -f "$profile" ] || e2e_fail "the first member's station wrote no profile"
[ "$(stat -c %a "$profile")" = 660 ] ||
    e2e_fail "the profile made under umask 077 has mode $(stat -c %a "$profile"), not 660"

# Another member reads it and saves a moved window into it.
start_as "$victim" 022
xdotool windowmove --sync "$WINDOW" 50 60
end_station "the second member's station"
[ "$(e2e_profile_value Left) $(e2e_profile_value Top)" = "50 60" ] ||
    e2e_fail "the second member's station did not save its window's place: $(e2e_profile_value Left) $(e2e_profile_value Top)"
[ "$(stat -c %U "$profile")" = "$victim" ] || e2e_fail "the profile is not the second member's save"
[ "$(stat -c %a "$profile")" = 660 ] || e2e_fail "the second member's save made the profile $(stat -c %a "$profile")"

# The first member puts a link to the second member's private file at the profile's name. The
# second member's station neither reads nor rewrites that file, and says that it saves nothing.
notes=$E2E_ROOT/home-$victim/notes.txt
printf 'private notes\n' > "$notes"
chown "$victim" "$notes"
chmod 600 "$notes"
cp "$notes" "$E2E_ROOT/notes.before"
(exec_as "$member" 022 ln -sfn "$notes" "$profile")
[ -L "$profile" ] || e2e_fail "the first member could not put the link"
start_as "$victim" 022
box=$(e2e_wait_message) || e2e_fail "the station said nothing about the link at the profile"
e2e_answer "$box"
end_station "the station at a planted link"
cmp -s "$notes" "$E2E_ROOT/notes.before" || e2e_fail "the station wrote through the planted link"
[ "$(stat -c %a "$notes")" = 600 ] || e2e_fail "the private file's mode changed"
[ -L "$profile" ] || e2e_fail "the planted link was replaced"
echo "ok: a member's umask keeps the group's modes; another member's link is not followed"

# A user outside the group may run the station but cannot save into the program folder: the
# exit says so, and still ends.
rm "$profile"
start_as "$outsider" 022
kill -TERM "$E2E_PID"
box=$(e2e_wait_message) || e2e_fail "the outsider's exit said nothing about the lost settings"
e2e_answer "$box"
e2e_wait_gone "$E2E_PID" "the outsider's station did not end after its message"
E2E_PID=
[ "$E2E_STATUS" -eq 0 ] || e2e_fail "the outsider's station ended with status $E2E_STATUS"
[ ! -e "$profile" ] || e2e_fail "the outsider's station wrote a profile"
echo "ok: a user outside the group is told that the settings could not be saved"
