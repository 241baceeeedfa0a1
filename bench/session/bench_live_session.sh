#!/usr/bin/env bash
# CPU time of a live guided session as the app plays it: the player screen shown (offscreen),
# the audio going to the null device in real time, beside the CPU time `mpg123 -t` needs to
# decode the same two files; then the CPU time while the session is paused. Usage:
#   bench_live_session.sh DRIVER_BIN [--seconds N] [--paused N]
# N seconds of playing (default 60) and of pause (default 20), both in real time.
set -euo pipefail

driver=$(realpath "$1")
shift
seconds=60 paused=20
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --paused) paused=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dz-bench-live.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=../../tests/support/offline_device.sh
. "$root/tests/support/offline_device.sh"
dz_private_home "$tmp"
# No sound card is needed: the null device takes the samples at the real rate.
export PULSE_SERVER=unix:/nonexistent

# A voice longer than the run, and 240 s of stereo music, as the content store serves them.
minutes=$(( (seconds + paused) / 60 + 2 ))
sox -n -r 44100 -c 1 -b 16 "$tmp/v.wav" synth $((minutes * 60)) pinknoise vol 0.4
lame --quiet -b 64 "$tmp/v.wav" "$tmp/voice.mp3"
sox -n -r 44100 -c 2 -b 16 "$tmp/m.wav" synth 240 sine 220 sine 330 vol 0.4
lame --quiet -b 128 "$tmp/m.wav" "$tmp/music.mp3"
rm -f "$tmp/v.wav" "$tmp/m.wav"

# The demo catalogue on the device as if synchronised, the first guided meditation's voice and
# its default music in the cache; the terms accepted. Nothing talks to a network.
dz_store_catalogue "$root/content/demo/catalogue.json" "$tmp/device" bench bench-1
printf '[General]\nTERMS_ACCEPTED=1\n' >"$tmp/device/settings.ini"
read -r med_id med_path bg_path < <(python3 - "$root/content/demo/catalogue.json" "$tmp/device" <<'PY'
import json, os, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
m = next(m for m in d["Meditations"] if m.get("largeCategory") != "UNGUIDED" and "MUSIC" not in m["categories"])
b = next(b for b in d["Backgrounds"] if b["id"] == m["defaultBackgroundAudio"])
dev = sys.argv[2]
print(m["id"], os.path.join(dev, "meditations/audio", m["fileName"] + ".mp3"),
      os.path.join(dev, "backgrounds/audio", b["fileName"] + ".mp3"))
PY
)
mkdir -p "$(dirname "$med_path")" "$(dirname "$bg_path")"
cp "$tmp/voice.mp3" "$med_path"
cp "$tmp/music.mp3" "$bg_path"
# The meditation is kept on the device, so its clean-up leaves the file.
printf '{"DownloadList":["%s"]}' "$med_id" >"$tmp/device/downloadinfo.json"

host=http://127.0.0.1:9
"$driver" --offline --data-dir "$tmp/device" --server "$host" --content "$host" \
  --bench-meditation "$med_id" --bench-seconds "$seconds" --bench-paused "$paused" >"$tmp/live.json" 2>"$tmp/driver.log" \
  || { cat "$tmp/driver.log" >&2; exit 1; }

cpu_of() {  # COMMAND...: CPU seconds (user + system)
  /usr/bin/time -f "%U %S" -o "$tmp/time.txt" "$@" >/dev/null 2>>"$tmp/run.log" || { cat "$tmp/run.log" >&2; exit 1; }
  awk '{ printf "%.3f", $1 + $2 }' "$tmp/time.txt"
}
voice_cpu=$(cpu_of mpg123 -t -q "$tmp/voice.mp3")
music_cpu=$(cpu_of mpg123 -t -q "$tmp/music.mp3")
python3 - "$tmp/live.json" "$voice_cpu" "$music_cpu" "$minutes" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
voice, music, minutes = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
# mpg123 -t per minute of the session: one minute of the voice and one of the music.
anchor = voice / minutes + music / 4.0
playing = d["playingCpuSeconds"] / d["playingSeconds"] * 60.0
paused = d["pausedCpuSeconds"] / d["pausedSeconds"] * 60.0
print("live session (player shown offscreen, null device): %.3f s CPU per minute (%.0f s measured)" % (playing, d["playingSeconds"]))
print("mpg123 -t, the same two files:                     %.3f s CPU per minute of session" % anchor)
print("ratio (live / mpg123 -t): %.2f" % (playing / max(anchor, 1e-9)))
print("paused: %.3f s CPU per minute (%.0f s measured)" % (paused, d["pausedSeconds"]))
PY
