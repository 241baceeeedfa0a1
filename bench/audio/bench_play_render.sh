#!/usr/bin/env bash
# CPU time of `duzuzuda-cli play --render` for a long guided session (a voice played once over
# looping music, both already on the device), beside the CPU time `mpg123 -t` needs to decode
# the same two files, in the same run. Usage:
#   bench_play_render.sh CLI_BIN [--minutes N] [--voice FILE.mp3 --music FILE.mp3] [--wav FILE]
# Without files it makes a voice of N minutes (default 60, mono 64 kbit/s) and 240 s of stereo
# music (128 kbit/s) with sox and lame. The WAV goes to a temporary folder unless --wav is given.
set -euo pipefail

cli_bin=$(realpath "$1")
shift
minutes=60 voice="" music="" wav=""
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --voice) voice=$(realpath "$2"); shift 2 ;;
    --music) music=$(realpath "$2"); shift 2 ;;
    --wav) wav=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dz-bench-render.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=../../tests/support/offline_device.sh
. "$root/tests/support/offline_device.sh"
# shellcheck source=session_device.sh
. "$here/session_device.sh"
dz_private_home "$tmp"
[ -n "$wav" ] || wav=$tmp/session.wav

if [ -z "$voice" ] || [ -z "$music" ]; then
  echo "making test files (${minutes} min voice, 240 s music)..."
  sox -n -r 44100 -c 1 -b 16 "$tmp/v.wav" synth $((minutes * 60)) pinknoise vol 0.4
  lame --quiet -b 64 "$tmp/v.wav" "$tmp/voice.mp3"
  sox -n -r 44100 -c 2 -b 16 "$tmp/m.wav" synth 240 sine 220 sine 330 vol 0.4
  lame --quiet -b 128 "$tmp/m.wav" "$tmp/music.mp3"
  rm -f "$tmp/v.wav" "$tmp/m.wav"
  voice=$tmp/voice.mp3 music=$tmp/music.mp3
fi

# The demo catalogue on the device as if synchronised, and both files in its cache: nothing
# talks to a network.
dz_bench_device "$cli_bin" "$root" "$tmp" "$voice" "$music"

# CPU seconds (user + system) of one command, its standard output kept in OUT.
cpu_of() {  # OUT COMMAND...
  local out=$1
  shift
  /usr/bin/time -f "%U %S" -o "$tmp/time.txt" "$@" >"$out" 2>>"$tmp/run.log" || { cat "$tmp/run.log" >&2; exit 1; }
  awk '{ printf "%.3f", $1 + $2 }' "$tmp/time.txt"
}

# The session's clean-up deletes the voice's file (the meditation is not kept): one run only.
render_cpu=$(cpu_of "$tmp/play.json" "$cli_bin" --offline --data-dir "$tmp/device" --server "$host" --content "$host" \
  play "$med_id" --background "$bg_id" --render "$wav")
voice_cpu=$(cpu_of /dev/null mpg123 -t -q "$voice")
music_cpu=$(cpu_of /dev/null mpg123 -t -q "$music")
python3 - "$tmp/play.json" "$render_cpu" "$voice_cpu" "$music_cpu" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
render, voice, music = (float(x) for x in sys.argv[2:5])
anchor = voice + music
slots = d["slots"]
print("session: %.1f s, rendered %.3f s, slots start %s, stop %s" % (
    d["clipLength"], d["renderedSeconds"], [s["startedAtSample"] for s in slots], [s["stoppedAtSample"] for s in slots]))
print("play --render CPU  %8.3f s" % render)
print("mpg123 -t CPU      %8.3f s  (voice %.3f, music %.3f)" % (anchor, voice, music))
print("ratio (render / mpg123 -t): %.2f" % (render / max(anchor, 1e-9)))
PY
