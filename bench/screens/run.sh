#!/usr/bin/env bash
# Cold start of the real app (offline on the stored 10 000-meditation catalogue) beside a bare
# Qt Quick window's first frame, under Xvfb, in interleaved rounds:
#   bench/screens/run.sh [BUILD_DIR] [ROUNDS] [OTHER_BUILD_DIR]
# For each kind of keyring (none, working, one that never answers) a first start, which probes
# the keyring to choose where credentials go, and a later start on the same device, which does
# not; the two are reported apart. Each start reports its first frame (the splash) and the
# first frame that shows home with the splash gone; the screen flow keeps the splash 1.5 s, so
# that time less 1.5 s is what start-up itself costs. The later start with no keyring also
# watches 10 s of idle home. With OTHER_BUILD_DIR (an older build, say) each round runs both
# builds, one after the other in alternating order, and prints a table for each.
set -euo pipefail
build=${1:-build}
rounds=${2:-3}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bins=("$(realpath "$build/bench/screens/bench_screens")")
[ -n "${3:-}" ] && bins+=("$(realpath "$3/bench/screens/bench_screens")")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dz-bench-screens.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp/home XDG_RUNTIME_DIR=$tmp/run XDG_CONFIG_HOME=$tmp/home/.config
export XDG_DATA_HOME=$tmp/home/.local/share XDG_CACHE_HOME=$tmp/home/.cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
"${bins[0]}" prepare "$tmp/base" >/dev/null

: >"$tmp/results.jsonl"
for round in $(seq "$rounds"); do
  order=("${!bins[@]}")
  # The builds take turns at going first.
  [ $((round % 2)) = 0 ] && [ ${#bins[@]} = 2 ] && order=(1 0)
  for keyring in none working hanging; do
    for b in "${order[@]}"; do
      bin=${bins[$b]}
      rm -rf "$tmp/device" "$HOME/.local/share/keyrings"
      cp -a "$tmp/base" "$tmp/device"
      idle=0
      [ "$keyring" = none ] && idle=10
      # One keyring session per kind, build and round: the first start and the later one, each
      # right after a bare window in the same session, so that each pair sees the same machine.
      bash "$here/keyring-session.sh" "$keyring" bash -c '
        set -e
        x() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }
        bare1=$(x "$1" bare)
        first=$(x "$1" app "$2" 0 2>/dev/null)
        bare2=$(x "$1" bare)
        later=$(x "$1" app "$2" "$3" 2>/dev/null)
        printf "{\"build\":%s,\"keyring\":\"%s\",\"round\":%s,\"firstBare\":%s,\"first\":%s,\"laterBare\":%s,\"later\":%s}\n" \
          "$6" "$4" "$5" "$bare1" "$first" "$bare2" "$later"
      ' sh "$bin" "$tmp/device" "$idle" "$keyring" "$round" "$b" >>"$tmp/results.jsonl"
    done
  done
done

python3 - "$tmp/results.jsonl" "${bins[@]}" <<'PY'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
bins = sys.argv[2:]
med = statistics.median
SPLASH_MS = 1500.0
for b, path in enumerate(bins):
    built = [r for r in rows if r["build"] == b]
    if len(bins) > 1:
        print("%s:" % path)
    print("Cold start under Xvfb, ms after process start, median of %d interleaved rounds (ratio: min / median)" % max(r["round"] for r in built))
    print("%-8s %-6s %8s %8s %12s %12s %16s" % ("keyring", "start", "bare", "splash", "ratio", "home shown", "home - 1.5 s"))
    for keyring in ("none", "working", "hanging"):
        rs = [r for r in built if r["keyring"] == keyring]
        for start in ("first", "later"):
            bare = [r[start + "Bare"]["bareFirstFrameMs"] for r in rs]
            first = [r[start]["firstFrameMs"] for r in rs]
            home = [r[start]["homeVisibleMs"] for r in rs]
            ratios = [f / b for f, b in zip(first, bare)]
            print("%-8s %-6s %8.0f %8.0f %5.2f / %4.2f %12.0f %16.0f" % (
                keyring, start, med(bare), med(first), min(ratios), med(ratios), med(home), med(home) - SPLASH_MS))
    idle = [r["later"] for r in built if r["keyring"] == "none" and r["later"]["idleSeconds"] > 0]
    if idle:
        print("idle home (no keyring, later start): %.1f ms CPU and %.0f frame-loop ticks in %d s" % (
            med(i["idleCpuMs"] for i in idle), med(i["idleTicks"] for i in idle), idle[0]["idleSeconds"]))
PY
