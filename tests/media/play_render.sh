#!/usr/bin/env bash
# `play --render` on the offline device: both slots start on the first rendered sample and stop
# together half a second before the voice ends, and the WAV holds exactly the rendered session
# with sound from its first frame (no silent frame before the start). Then a live `play` of the
# same session on the sound output (the silent one here): it ends on its own, half a second
# before the voice does, within a frame or two.
#
#   play_render.sh CLI_BIN CATALOGUE_JSON
set -euo pipefail

cli_bin=$1
catalogue=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dz-play-render.XXXXXX")
trap '[ -n "${DZ_KEEP:-}" ] || rm -rf "$tmp"' EXIT
# shellcheck source=../support/offline_device.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/offline_device.sh"
dz_private_home "$tmp"
for tool in sox lame python3; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done

# The device holds the catalogue as if it had been synchronised; nothing talks to a network.
dz_store_catalogue "$catalogue" "$tmp/device" test test-1
host=http://127.0.0.1:9
cli() { "$cli_bin" --offline --data-dir "$tmp/device" --server "$host" --content "$host" "$@"; }
cli catalogue >"$tmp/catalogue.json" 2>"$tmp/cli.log" || { cat "$tmp/cli.log" >&2; exit 1; }

# A guided meditation and a background track, their files already in the cache.
read -r med_id med_path bg_id bg_path unguided_id unguided_path < <(python3 - "$tmp/catalogue.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
m = next(m for m in d["meditations"] if not m.get("unguided") and m.get("cachedAudioPath"))
u = next(m for m in d["meditations"] if m.get("unguided") and m.get("cachedAudioPath"))
b = next(b for b in d["backgrounds"] if b["cachedAudioPath"] != u["cachedAudioPath"])
print(m["id"], m["cachedAudioPath"], b["id"], b["cachedAudioPath"], u["id"], u["cachedAudioPath"])
PY
)
make_mp3() {  # SECONDS FREQUENCY OUT
  mkdir -p "$(dirname "$3")"
  sox -n -r 44100 -c 1 -b 16 "$tmp/src.wav" synth "$1" sine "$2" vol 0.5
  lame --quiet -b 128 "$tmp/src.wav" "$3"
}
make_mp3 4 300 "$med_path"
make_mp3 3 441 "$bg_path"
make_mp3 3 441 "$unguided_path"

# check NAME EXPECTED_LENGTH EXPECTED_SLOTS PLAY_ARGS...
check() {
  local name=$1 length=$2 count=$3
  shift 3
  cli play "$@" --render "$tmp/$name.wav" >"$tmp/$name.json" 2>"$tmp/$name.log" \
    || { cat "$tmp/$name.log" >&2; exit 1; }
  python3 - "$tmp/$name.json" "$tmp/$name.wav" "$length" "$count" <<'PY' || exit 1
import json, struct, sys, wave
d = json.load(open(sys.argv[1]))
length, count = float(sys.argv[3]), int(sys.argv[4])
ok = True
def check(cond, what):
    global ok
    if not cond:
        print("FAIL:", what, json.dumps(d), file=sys.stderr)
        ok = False
rate = 44100
check(abs(d["clipLength"] - length) < 1e-6, "the session's length")
slots = d["slots"]
check(len(slots) == count, "one slot per track")
end = round((d["clipLength"] - 0.5) * rate)
for s in slots:
    check(s["startedAtSample"] == 0, "a slot starts on the first rendered sample")
    check(s["stoppedAtSample"] == end, "a slot stops half a second before the session ends")
check(abs(d["renderedSeconds"] - (d["clipLength"] - 0.5)) < 1e-9, "the render holds the session and nothing more")
w = wave.open(sys.argv[2], "rb")
check(w.getframerate() == rate and w.getnchannels() == 2 and w.getsampwidth() == 2, "16-bit stereo 44.1 kHz")
check(w.getnframes() == end, "the WAV has every rendered frame")
first = struct.unpack("<%dh" % (2 * 735), w.readframes(735))
if count > 1:  # a looping track alone fades in from silence
    check(max(abs(x) for x in first) > 1000, "the first frame sounds")
sys.exit(0 if ok else 1)
PY
}

check guided 4 2 "$med_id" --background "$bg_id"
# Unguided: the music loops for the chosen minute; the session clock counts from the first
# rendered frame, so it ends on the same sample as a guided one would.
check unguided 60 1 "$unguided_id" --minutes 1

# Each session counted as the player screen counts one: two sessions, the minute of the
# unguided one, and an "EndMeditation" event with its progress for each.
python3 - "$tmp/device" "$med_id" "$unguided_id" <<'PY' || exit 1
import json, os, sys
dev, med, unguided = sys.argv[1:4]
a = json.load(open(os.path.join(dev, "achievements.json")))
ok = a["NewSessions"] == 2 and a["NewMindfulMinutes"] == 1
events = [json.loads(l) for l in open(os.path.join(dev, "analytics.jsonl"), encoding="utf-8") if l.strip()]
ends = [e for e in events if "EndMeditation" in json.dumps(e)]
ok = ok and len(ends) == 2 and med in json.dumps(ends[0]) and unguided in json.dumps(ends[1])
if not ok:
    print("FAIL: statistics or events", json.dumps(a), json.dumps(ends), file=sys.stderr)
sys.exit(0 if ok else 1)
PY

# Live: the loop sleeps between the session's own steps, and still ends the session on time.
# The files again: a session's clean-up deletes the cached audio that is not kept.
make_mp3 4 300 "$med_path"
make_mp3 3 441 "$bg_path"
cli play "$med_id" --background "$bg_id" >"$tmp/live.json" 2>"$tmp/live.log" \
  || { cat "$tmp/live.log" >&2; exit 1; }
python3 - "$tmp/live.json" <<'PY' || exit 1
import json, sys
d = json.load(open(sys.argv[1]))
rate, played = 44100, (4 - 0.5) * 44100
ok = len(d["slots"]) == 2
for s in d["slots"]:
    ok = ok and s["startedAtSample"] is not None and s["stoppedAtSample"] is not None
    ok = ok and -0.01 * rate <= s["stoppedAtSample"] - s["startedAtSample"] - played <= 0.2 * rate
if not ok:
    print("FAIL: the live session's length", json.dumps(d), file=sys.stderr)
sys.exit(0 if ok else 1)
PY
