#!/usr/bin/env bash
# CPU time and context switches of a live `duzuzuda-cli play` of a guided session (a voice over
# looping music) on a private PulseAudio null sink, beside `mpg123 -o pulse` playing the same
# audio (the voice, and the music for as long, both at once) on the same sink, interleaved over R
# rounds. Usage:
#   bench_live_play.sh CLI_BIN [--seconds N] [--rounds R]
# Takes about 2 x R x N seconds of wall time (default N 60, R 3).
set -euo pipefail

cli_bin=$(realpath "$1")
shift
seconds=60 rounds=3
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
for tool in pulseaudio pactl perf sox lame mpg123 python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dz-bench-live.XXXXXX")
pulse_pid=""
cleanup() {
  [ -z "$pulse_pid" ] || kill "$pulse_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
# shellcheck source=../../tests/support/offline_device.sh
. "$root/tests/support/offline_device.sh"
# shellcheck source=session_device.sh
. "$here/session_device.sh"
# shellcheck source=private_pulse.sh
. "$here/private_pulse.sh"
dz_private_home "$tmp"
dz_private_pulse "$tmp"

sox -n -r 44100 -c 1 -b 16 "$tmp/v.wav" synth "$seconds" pinknoise vol 0.4
lame --quiet -b 64 "$tmp/v.wav" "$tmp/voice.mp3"
sox -n -r 44100 -c 2 -b 16 "$tmp/m.wav" synth 240 sine 220 sine 330 vol 0.4
lame --quiet -b 128 "$tmp/m.wav" "$tmp/music.mp3"


# "CPU-ms SWITCHES" of one command, from perf stat, into FILE.
measure() {
  local out=$1; shift
  perf stat -x, -e task-clock,context-switches -o "$out.stat" -- "$@" >/dev/null 2>>"$tmp/run.log" \
    || { cat "$tmp/run.log" >&2; return 1; }
  awk -F, '/task-clock/ { ms = $1 } /context-switches/ { cs = $1 } END { printf "%.1f %d\n", ms, cs }' "$out.stat" >"$out"
}
# MPEG-1 layer III frames of 1152 samples at 44.1 kHz: the music for as long as the voice.
music_frames=$(( seconds * 44100 / 1152 + 1 ))
: >"$tmp/rounds.txt"
for round in $(seq "$rounds"); do
  # Afresh each round: a session's clean-up deletes the cached audio that is not kept.
  dz_bench_device "$cli_bin" "$root" "$tmp" "$tmp/voice.mp3" "$tmp/music.mp3"
  measure "$tmp/ours" "$cli_bin" --offline --data-dir "$tmp/device" --server "$host" --content "$host" \
    play "$med_id" --background "$bg_id"
  # The two tracks play at once, as the app's do.
  measure "$tmp/voice" mpg123 -q -o pulse "$tmp/voice.mp3" &
  voice_job=$!
  measure "$tmp/music" mpg123 -q -o pulse -n "$music_frames" "$tmp/music.mp3"
  wait "$voice_job"
  echo "$(cat "$tmp/ours") $(cat "$tmp/voice") $(cat "$tmp/music")" >>"$tmp/rounds.txt"
done
python3 - "$seconds" "$tmp/rounds.txt" <<'PY'
import statistics, sys
seconds = sys.argv[1]
rows = [[float(x) for x in line.split()] for line in open(sys.argv[2])]
med = statistics.median
ours_ms, ours_cs = [r[0] for r in rows], [r[1] for r in rows]
anchor_ms, anchor_cs = [r[2] + r[4] for r in rows], [r[3] + r[5] for r in rows]
cpu_ratio = [a / b for a, b in zip(ours_ms, anchor_ms)]
cs_ratio = [a / b for a, b in zip(ours_cs, anchor_cs)]
print("live session: %s s of voice over looping music on a PulseAudio null sink, median of %d interleaved rounds" % (seconds, len(rows)))
print("duzuzuda-cli play    CPU %8.1f ms  context switches %6d" % (med(ours_ms), med(ours_cs)))
print("mpg123 -o pulse x 2  CPU %8.1f ms  context switches %6d  (voice %.1f ms, music %.1f ms)" % (
    med(anchor_ms), med(anchor_cs), med(r[2] for r in rows), med(r[4] for r in rows)))
print("ratio min / median: CPU %.2f / %.2f, context switches %.2f / %.2f" % (
    min(cpu_ratio), med(cpu_ratio), min(cs_ratio), med(cs_ratio)))
PY
