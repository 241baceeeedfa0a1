#!/usr/bin/env bash
# The shipped systemd unit (server/deploy/duzuzuda-server.service) passes systemd's own check,
# with its program pointed at the built one.
#   systemd-unit-test.sh SERVER_BINARY UNIT
set -euo pipefail
command -v systemd-analyze >/dev/null || { echo "SKIP: systemd-analyze is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/dz-unit-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
sed -e "s|/usr/local/bin/duzuzuda-server|$1|" -e "s|^User=.*|User=root|" -e "s|^Group=.*|Group=root|" "$2" \
    > "$work/duzuzuda-server.service"
grep -q "$1 serve" "$work/duzuzuda-server.service" || { echo "FAIL: no ExecStart to point at the built program"; exit 1; }
if ! out=$(systemd-analyze verify "$work/duzuzuda-server.service" 2>&1) || [ -n "$out" ]; then
    echo "FAIL: systemd-analyze verify: $out"
    exit 1
fi
echo "systemd unit: verified"
