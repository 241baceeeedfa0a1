#!/usr/bin/env bash
# CPU time and peak memory of `duzuzuda-cli play --render` for a long guided session (a voice
# played once over looping music, both already on the device), beside a renderer that streams
# (bench_render_anchor: libmpg123 decoding the voice once and the music once per pass, a float
# mix with the music's fades, 16-bit WAV written a block at a time), in interleaved runs.
# Usage:
#   bench_play_render.sh CLI_BIN ANCHOR_BIN [--minutes N] [--runs R] [--voice FILE.mp3 --music FILE.mp3] [--wav FILE]
# Without files it makes a voice of N minutes (default 60, mono 64 kbit/s) and 240 s of stereo
# music (128 kbit/s) with sox and lame. The WAVs go to a temporary folder unless --wav is given.
# Prints min and median of each figure over R runs (default 3), and the CLI's own footprint
# (peak memory of the same session of a meditation with no audio on the device).
set -euo pipefail

cli_bin=$(realpath "$1")
anchor_bin=$(realpath "$2")
shift 2
minutes=60 runs=3 voice="" music="" wav=""
while [ $# -gt 0 ]; do
  case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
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
# The voice's cache file, and another guided meditation with no file on the device: its
# session is the program's own footprint with no audio (the same start-up, catalogue, player
# screen and picture, then "no audio").
read -r voice_cache silent_id < <(python3 - "$tmp/catalogue.json" "$med_id" <<'PY'
import json, os, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
voice = next(m["cachedAudioPath"] for m in d["meditations"] if m["id"] == sys.argv[2])
silent = next(m["id"] for m in d["meditations"] if not m.get("unguided") and m["id"] != sys.argv[2]
              and m.get("cachedAudioPath") and not os.path.exists(m["cachedAudioPath"]))
print(voice, silent)
PY
)

# "CPU-seconds PEAK-KiB" of one command, its standard output kept in OUT; EXPECTED is the exit
# status it must end with.
measure() {  # OUT EXPECTED COMMAND...
  local out=$1 expected=$2 status=0
  shift 2
  /usr/bin/time -f "%U %S %M" -o "$tmp/time.txt" "$@" >"$out" 2>>"$tmp/run.log" || status=$?
  [ "$status" -eq "$expected" ] || { cat "$tmp/run.log" >&2; exit 1; }
  awk '/^[0-9.]+ [0-9.]+ [0-9]+$/ { printf "%.3f %d\n", $1 + $2, $3 }' "$tmp/time.txt"
}

: >"$tmp/figures.txt"
for run in $(seq "$runs"); do
  # The session's clean-up deletes the voice's file (the meditation is not kept): put it back.
  cp "$voice" "$voice_cache"
  read -r cpu kib < <(measure "$tmp/play.json" 0 "$cli_bin" --offline --data-dir "$tmp/device" --server "$host" \
    --content "$host" play "$med_id" --background "$bg_id" --render "$wav")
  echo "project $cpu $kib" >>"$tmp/figures.txt"
  read -r cpu kib < <(measure /dev/null 0 "$anchor_bin" "$voice" "$music" "$tmp/anchor.wav")
  echo "anchor $cpu $kib" >>"$tmp/figures.txt"
  read -r cpu kib < <(measure /dev/null 3 "$cli_bin" --offline --data-dir "$tmp/device" --server "$host" \
    --content "$host" play "$silent_id" --render "$tmp/silent.wav")
  echo "footprint $cpu $kib" >>"$tmp/figures.txt"
done
python3 - "$tmp/play.json" "$tmp/figures.txt" "$minutes" <<'PY'
import json, statistics, sys
d = json.load(open(sys.argv[1]))
rows = [l.split() for l in open(sys.argv[2])]
fig = {}
for name, cpu, kib in rows:
    fig.setdefault(name, []).append((float(cpu), int(kib) / 1024.0))
def stat(name, i):
    v = [x[i] for x in fig[name]]
    return min(v), statistics.median(v)
slots = d["slots"]
print("session: %.1f s, rendered %.3f s, slots start %s, stop %s" % (
    d["clipLength"], d["renderedSeconds"], [s["startedAtSample"] for s in slots], [s["stoppedAtSample"] for s in slots]))
print("%d runs; min / median" % len(fig["project"]))
pc, ac = stat("project", 0), stat("anchor", 0)
pm, am, fm = stat("project", 1), stat("anchor", 1), stat("footprint", 1)
print("play --render     CPU %7.3f / %7.3f s   peak %7.1f / %7.1f MiB" % (pc + pm))
print("streaming anchor  CPU %7.3f / %7.3f s   peak %7.1f / %7.1f MiB" % (ac + am))
print("CLI footprint                             peak %7.1f / %7.1f MiB  (a session with no audio)" % fm)
print("ratio CPU (render / anchor): %.2f / %.2f" % (pc[0] / max(ac[0], 1e-9), pc[1] / max(ac[1], 1e-9)))
print("ratio memory (render / (2 x anchor + footprint)): %.2f / %.2f" % (
    pm[0] / (2 * am[0] + fm[0]), pm[1] / (2 * am[1] + fm[1])))
print("RESULT minutes=%s render_cpu=%.3f anchor_cpu=%.3f render_mib=%.1f anchor_mib=%.1f footprint_mib=%.1f" % (
    sys.argv[3], pc[1], ac[1], pm[1], am[1], fm[1]))
PY
