#!/bin/sh
# Runs a test inside a private D-Bus session with a throw-away, unlocked keyring,
# so it never touches the user's own. Where the tools are missing the test runs
# without them and skips itself.
if ! command -v dbus-run-session >/dev/null 2>&1 || ! command -v gnome-keyring-daemon >/dev/null 2>&1; then
  exec "$@"
fi
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/run" && chmod 700 "$dir/run"
HOME="$dir" XDG_DATA_HOME="$dir/data" XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/run" \
  dbus-run-session -- sh -c 'printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && DZ_TEST_KEYRING=1 "$@"' sh "$@"
