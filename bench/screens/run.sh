#!/usr/bin/env bash
# Cold start and idle home of the real app (offline on the stored 10 000-meditation
# catalogue) beside a bare Qt Quick window's first frame, under Xvfb:
#   bench/screens/run.sh [BUILD_DIR]
set -euo pipefail
build=${1:-build}
bin=$build/bench/screens/bench_screens
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dz-bench-screens.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
"$bin" prepare "$tmp/device"
for i in 1 2 3; do
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" bare
  xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" app "$tmp/device" 2>/dev/null
done
