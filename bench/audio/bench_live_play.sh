#!/usr/bin/env bash
# CPU time and context switches of a live `duzuzuda-cli play` of a guided session (a voice over
# looping music) on a private PulseAudio null sink, beside `mpg123 -o pulse` playing the same
# audio (the voice, and the music for as long) on the same sink, in the same run. Usage:
#   bench_live_play.sh CLI_BIN [--seconds N]
# Takes about twice N seconds of wall time (default 60).
set -euo pipefail

cli_bin=$(realpath "$1")
shift
seconds=60
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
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
dz_private_home "$tmp"
export XDG_RUNTIME_DIR=$tmp/run
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  -L "module-null-sink sink_name=nullsink" -L module-native-protocol-unix >"$tmp/pulse.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl info >/dev/null 2>&1 || { cat "$tmp/pulse.log" >&2; exit 1; }

sox -n -r 44100 -c 1 -b 16 "$tmp/v.wav" synth "$seconds" pinknoise vol 0.4
lame --quiet -b 64 "$tmp/v.wav" "$tmp/voice.mp3"
sox -n -r 44100 -c 2 -b 16 "$tmp/m.wav" synth 240 sine 220 sine 330 vol 0.4
lame --quiet -b 128 "$tmp/m.wav" "$tmp/music.mp3"

dz_bench_device "$cli_bin" "$root" "$tmp" "$tmp/voice.mp3" "$tmp/music.mp3"

# "CPU-ms SWITCHES" of one command, from perf stat.
measure() {
  perf stat -x, -e task-clock,context-switches -o "$tmp/stat.txt" -- "$@" >/dev/null 2>>"$tmp/run.log" \
    || { cat "$tmp/run.log" >&2; exit 1; }
  awk -F, '/task-clock/ { ms = $1 } /context-switches/ { cs = $1 } END { printf "%.1f %d\n", ms, cs }' "$tmp/stat.txt"
}
read -r ours_ms ours_cs < <(measure "$cli_bin" --offline --data-dir "$tmp/device" --server "$host" --content "$host" \
  play "$med_id" --background "$bg_id")
# MPEG-1 layer III frames of 1152 samples at 44.1 kHz: the music for as long as the voice.
music_frames=$(( seconds * 44100 / 1152 + 1 ))
read -r voice_ms voice_cs < <(measure mpg123 -q -o pulse "$tmp/voice.mp3")
read -r music_ms music_cs < <(measure mpg123 -q -o pulse -n "$music_frames" "$tmp/music.mp3")
python3 - "$seconds" "$ours_ms" "$ours_cs" "$voice_ms" "$voice_cs" "$music_ms" "$music_cs" <<'PY'
import sys
seconds = sys.argv[1]
ours_ms, ours_cs, voice_ms, voice_cs, music_ms, music_cs = (float(x) for x in sys.argv[2:])
anchor_ms, anchor_cs = voice_ms + music_ms, voice_cs + music_cs
print("live session: %s s of voice over looping music on a PulseAudio null sink" % seconds)
print("duzuzuda-cli play    CPU %8.1f ms  context switches %6d" % (ours_ms, ours_cs))
print("mpg123 -o pulse      CPU %8.1f ms  context switches %6d  (voice %.1f ms, music %.1f ms)" % (anchor_ms, anchor_cs, voice_ms, music_ms))
print("ratio: CPU %.2f, context switches %.2f" % (ours_ms / anchor_ms, ours_cs / anchor_cs))
PY
