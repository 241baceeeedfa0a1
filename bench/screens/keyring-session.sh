#!/usr/bin/env bash
# keyring-session.sh MODE COMMAND...: runs COMMAND with one kind of credential keyring, in a
# private D-Bus session (HOME and XDG dirs must already be private):
#   none     no session bus at all (an address that leads nowhere, so that D-Bus does not
#            launch one through X11, which would start a keyring and its prompter): the
#            keyring probe fails at once
#   working  a throw-away gnome-keyring, unlocked
#   hanging  the same keyring stopped (SIGSTOP) once it owns its bus name: it never answers,
#            like a locked keyring with no prompter; the probe waits for its time limit
set -euo pipefail
mode=$1
shift
case $mode in
  none)
    exec env DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/duzuzuda-bench-bus "$@" ;;
  working|hanging)
    if [ -z "${DZ_KEYRING_INNER:-}" ]; then
      exec env DZ_KEYRING_INNER=1 dbus-run-session -- bash "${BASH_SOURCE[0]}" "$mode" "$@"
    fi
    printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
    keyring=$!
    owned() {
      gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true
    }
    for _ in $(seq 200); do owned && break; sleep 0.05; done
    owned || { echo "keyring-session: the keyring did not start" >&2; kill "$keyring"; exit 1; }
    [ "$mode" = hanging ] && kill -STOP "$keyring"
    status=0
    "$@" || status=$?
    kill -CONT "$keyring" 2>/dev/null || true
    kill "$keyring" 2>/dev/null || true
    wait "$keyring" 2>/dev/null || true
    exit $status ;;
  *)
    echo "usage: keyring-session.sh none|working|hanging COMMAND..." >&2
    exit 2 ;;
esac
