#!/usr/bin/env bash
# CPU time and context switches of a live guided session as the app plays it: the player screen
# shown with the meditation's real picture (2400 x 1200, as the content store serves it) panning
# behind, the audio going to a private PulseAudio null sink in real time; then the same while the
# session is paused. Beside it, in the same rounds: a bare Qt Quick window panning the same
# picture the same way (whole pixels, a wake-up only when one is due), and two `mpg123 -o pulse`
# playing the voice and the music at once on the same sink for as long. Both offscreen (the
# software renderer) and under Xvfb (OpenGL, llvmpipe), interleaved. Usage:
#   bench_live_session.sh DRIVER_BIN [--seconds N] [--paused N] [--rounds R] [--platforms "offscreen xcb"]
# N seconds of playing (default 60) and of pause (default 20), both in real time; R rounds
# (default 3); the bare window runs for max(N, paused) seconds, the two mpg123 for N seconds
# meanwhile.
set -euo pipefail

driver=$(realpath "$1")
shift
seconds=60 paused=20 rounds=3 platforms="offscreen xcb"
while [ $# -gt 0 ]; do
  case $1 in
    --seconds) seconds=$2; shift 2 ;;
    --paused) paused=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --platforms) platforms=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
for tool in pulseaudio pactl sox lame mpg123 convert xvfb-run python3; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dz-bench-live.XXXXXX")
pulse_pid=""
cleanup() {
  [ -z "$pulse_pid" ] || kill "$pulse_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
# shellcheck source=../../tests/support/offline_device.sh
. "$root/tests/support/offline_device.sh"
# shellcheck source=../audio/private_pulse.sh
. "$root/bench/audio/private_pulse.sh"
dz_private_home "$tmp"
# No sound card is needed: the null sink takes the samples at the real rate.
dz_private_pulse "$tmp"

# A voice longer than the run, and 240 s of stereo music, as the content store serves them.
minutes=$(( (seconds + paused) / 60 + 2 ))
sox -n -r 44100 -c 1 -b 16 "$tmp/v.wav" synth $((minutes * 60)) pinknoise vol 0.4
lame --quiet -b 64 "$tmp/v.wav" "$tmp/voice.mp3"
sox -n -r 44100 -c 2 -b 16 "$tmp/m.wav" synth 240 sine 220 sine 330 vol 0.4
lame --quiet -b 128 "$tmp/m.wav" "$tmp/music.mp3"
rm -f "$tmp/v.wav" "$tmp/m.wav"
# The player's picture: a soft landscape-like JPEG of the size the demo content has.
convert -size 600x300 -seed 7 plasma:steelblue-midnightblue -blur 0x2 -resize '2400x1200!' \
  -quality 88 "jpg:$tmp/picture.jpg"

# The demo catalogue on the device as if synchronised, the first guided meditation's voice, its
# default music and its picture in the cache; the terms accepted. Nothing talks to a network.
dz_store_catalogue "$root/content/demo/catalogue.json" "$tmp/device" bench bench-1
printf '[General]\nTERMS_ACCEPTED=1\n' >"$tmp/device/settings.ini"
read -r med_id med_path bg_path pic_path < <(python3 - "$root/content/demo/catalogue.json" "$tmp/device" <<'PY'
import json, os, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
m = next(m for m in d["Meditations"] if m.get("largeCategory") != "UNGUIDED" and "MUSIC" not in m["categories"])
b = next(b for b in d["Backgrounds"] if b["id"] == m["defaultBackgroundAudio"])
dev = sys.argv[2]
print(m["id"], os.path.join(dev, "meditations/audio", m["fileName"] + ".mp3"),
      os.path.join(dev, "backgrounds/audio", b["fileName"] + ".mp3"),
      os.path.join(dev, "meditations/backgrounds", m["background"]))
PY
)
mkdir -p "$(dirname "$med_path")" "$(dirname "$bg_path")" "$(dirname "$pic_path")"
cp "$tmp/voice.mp3" "$med_path"
cp "$tmp/music.mp3" "$bg_path"
cp "$tmp/picture.jpg" "$pic_path"
# The meditation is kept on the device, so its clean-up leaves the file.
printf '{"DownloadList":["%s"]}' "$med_id" >"$tmp/device/downloadinfo.json"

host=http://127.0.0.1:9
bare_seconds=$(( seconds > paused ? seconds : paused ))
on() {  # PLATFORM COMMAND...: the command on that Qt platform (xcb: inside a fresh Xvfb)
  local platform=$1; shift
  if [ "$platform" = xcb ]; then
    QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
  else
    QT_QPA_PLATFORM=$platform "$@"
  fi
}
cost_of() {  # FILE COMMAND...: "CPU-seconds context-switches" of the command, into FILE
  local out=$1; shift
  /usr/bin/time -f "%U %S %w %c" -o "$out.time" "$@" >/dev/null 2>>"$tmp/run.log" || { cat "$tmp/run.log" >&2; return 1; }
  awk '{ printf "%.3f %d\n", $1 + $2, $3 + $4 }' "$out.time" >"$out"
}
# MPEG-1 layer III frames of 1152 samples at 44.1 kHz: N seconds of each track.
mpg123_frames=$(( seconds * 44100 / 1152 + 1 ))

: >"$tmp/results.jsonl"
for round in $(seq "$rounds"); do
  for platform in $platforms; do
    on "$platform" "$driver" --offline --data-dir "$tmp/device" --server "$host" --content "$host" \
      --bench-meditation "$med_id" --bench-seconds "$seconds" --bench-paused "$paused" >"$tmp/app.json" 2>"$tmp/driver.log" \
      || { cat "$tmp/driver.log" >&2; exit 1; }
    grep -q "audio: playing on" "$tmp/driver.log" || { echo "the app did not play on the sound server" >&2; cat "$tmp/driver.log" >&2; exit 1; }
    size=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print("%dx%d" % (d["width"], d["panHeight"]))' "$tmp/app.json")
    # The two tracks play at once on the sink while the bare window pans.
    cost_of "$tmp/voice" mpg123 -q -o pulse -n "$mpg123_frames" "$tmp/voice.mp3" &
    voice_job=$!
    cost_of "$tmp/music" mpg123 -q -o pulse -n "$mpg123_frames" "$tmp/music.mp3" &
    music_job=$!
    on "$platform" "$driver" --bench-bare "$tmp/picture.jpg" --bench-seconds "$bare_seconds" --bench-size "$size" \
      >"$tmp/bare.json" 2>"$tmp/driver.log" || { cat "$tmp/driver.log" >&2; exit 1; }
    wait "$voice_job" "$music_job"
    python3 - "$tmp/app.json" "$tmp/bare.json" "$platform" "$round" "$tmp/voice" "$tmp/music" "$seconds" \
      >>"$tmp/results.jsonl" <<'PY'
import json, sys
app, bare = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
voice, music = (open(f).read().split() for f in sys.argv[5:7])
seconds = float(sys.argv[7])
print(json.dumps({"platform": sys.argv[3], "round": int(sys.argv[4]), "app": app, "bare": bare,
                  # Both mpg123 per minute of playing.
                  "mpg123": (float(voice[0]) + float(music[0])) / seconds * 60.0,
                  "mpg123Switches": (int(voice[1]) + int(music[1])) / seconds * 60.0}))
PY
  done
done

python3 - "$tmp/results.jsonl" <<'PY'
import json, statistics, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
med = statistics.median
per_min = lambda x, secs: x / secs * 60.0
print("CPU seconds per minute, median of %d interleaved rounds (ratio: min / median); context switches a minute"
      % max(r["round"] for r in rows))
for platform in dict.fromkeys(r["platform"] for r in rows):
    rs = [r for r in rows if r["platform"] == platform]
    a0, b0 = rs[0]["app"], rs[0]["bare"]
    print("\n%s (%s), window %dx%d, pan %.0f px a minute (bare window: %.0f px)" % (
        platform, a0["graphics"], a0["width"], a0["height"], a0["panPixels"], b0["panPixels"]))
    bare = [per_min(r["bare"]["bareCpuSeconds"], r["bare"]["bareSeconds"]) for r in rs]
    bare_cs = [per_min(r["bare"]["bareSwitches"], r["bare"]["bareSeconds"]) for r in rs]
    for phase in ("paused", "playing"):
        playing = phase == "playing"
        app = [per_min(r["app"][phase + "CpuSeconds"], r["app"][phase + "Seconds"]) for r in rs]
        app_cs = [per_min(r["app"][phase + "Switches"], r["app"][phase + "Seconds"]) for r in rs]
        # Playing is compared with the bare pan plus two mpg123 playing the same audio.
        anchor = [b + (r["mpg123"] if playing else 0.0) for b, r in zip(bare, rs)]
        anchor_cs = [b + (r["mpg123Switches"] if playing else 0.0) for b, r in zip(bare_cs, rs)]
        ratios = [a / max(x, 1e-9) for a, x in zip(app, anchor)]
        ticks = med(r["app"][phase + "Ticks"] / r["app"][phase + "Seconds"] for r in rs)
        frames = med(r["app"][phase + "Frames"] / r["app"][phase + "Seconds"] for r in rs)
        print("  %-8s app %.3f   anchor %.3f (%s)   ratio %.2f / %.2f   switches %d / %d   frame loop %.1f/s, frames drawn %.1f/s" % (
            phase, med(app), med(anchor), "bare pan + 2 mpg123 -o pulse" if playing else "bare pan",
            min(ratios), med(ratios), med(app_cs), med(anchor_cs), ticks, frames))
    print("  bare pan window %.3f, %d switches, frames drawn %.1f/s; two mpg123 -o pulse %.3f, %d switches" % (
        med(bare), med(bare_cs), med(r["bare"]["bareFrames"] / r["bare"]["bareSeconds"] for r in rs),
        med(r["mpg123"] for r in rs), med(r["mpg123Switches"] for r in rs)))
PY
