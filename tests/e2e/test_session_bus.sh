#!/usr/bin/env bash
# The station starts in a desktop session of its own scenario: it finds the session bus and talks
# to it, so it never has libdbus start a bus by forking itself (a fork that can hang a sanitized
# build's start-up for ever), and it still ends on its close request with the bus there.
source "$(dirname "$0")/lib.sh"
e2e_setup "$1"
e2e_handoff 'P000123,20261222,山田 花子'

bus_call() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        "org.freedesktop.DBus.$1" "${@:2}" 2>/dev/null
}

# The process ids of the connections on the bus, one a line.
bus_peers() {
    local name
    for name in $(bus_call ListNames | sed -n 's/^ *string "\(:[^"]*\)"$/\1/p'); do
        bus_call GetConnectionUnixProcessID "string:$name" |
            sed -n 's/^ *uint32 \([0-9]*\)$/\1/p'
    done
}

e2e_start
on_bus=
for _ in $(seq 100); do
    if bus_peers | grep -qx "$E2E_PID"; then
        on_bus=1
        break
    fi
    sleep 0.1
done
[ -n "$on_bus" ] ||
    e2e_fail "the station is not on its session's bus (${DBUS_SESSION_BUS_ADDRESS:-none})"

kill -TERM "$E2E_PID"
e2e_wait_gone "$E2E_PID" "the station did not end on its close request"
E2E_PID=
[ "$E2E_STATUS" -eq 0 ] || e2e_fail "the station ended with status $E2E_STATUS"
echo "PASS"
