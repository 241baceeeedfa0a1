#!/usr/bin/env bash
# The generated demo media are where the app looks for them and of the promised form: every
# address the app forms from the demo catalogue names a generated file, pictures are large
# enough for the screens' crops, voice tracks last 1 to 3 minutes, music 30 to 90 s, all MP3
# at 44.1 kHz; a second run of the generator makes nothing.
#
#   demo_content.sh CLI_BIN SOURCE_DIR
set -euo pipefail

cli_bin=$1
src=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dz-demo.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
# shellcheck source=../support/offline_device.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/offline_device.sh"
dz_private_home "$tmp"

media=$tmp/media
"$src/tools/gen-demo-content" "$media" 2>"$tmp/gen1.log" || { cat "$tmp/gen1.log" >&2; exit 1; }
"$src/tools/gen-demo-content" "$media" 2>"$tmp/gen2.log"
grep -q ', 0 made in' "$tmp/gen2.log" || { echo "FAIL: the second run remade files: $(tail -n 1 "$tmp/gen2.log")" >&2; exit 1; }

# The device holds the demo catalogue as if it had been synchronised; the CLI then lists the
# addresses the app would fetch.
dz_store_catalogue "$src/content/demo/catalogue.json" "$tmp/device" demo demo-1
host=http://127.0.0.1:9
"$cli_bin" --offline --data-dir "$tmp/device" --server "$host" --content "$host" catalogue >"$tmp/catalogue.json" 2>"$tmp/cli.log" \
  || { cat "$tmp/cli.log" >&2; exit 1; }

python3 - "$tmp/catalogue.json" "$media" "$host" <<'PY'
import json, os, subprocess, sys
catalogue, media, host = sys.argv[1:4]
with open(catalogue, encoding="utf-8") as f:
    d = json.load(f)
problems = []
if d.get("version") != "demo-1" or len(d["meditations"]) < 12:
    problems.append("the CLI did not read the stored demo catalogue")


def local(url):
    assert url.startswith(host + "/"), url
    return os.path.join(media, url[len(host) + 1:])


def picture(url, min_w, min_h, wider=False):
    path = local(url)
    if not os.path.isfile(path):
        problems.append("missing picture " + url)
        return
    w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", path + "[0]"], text=True).split())
    if w < min_w or h < min_h or (wider and w <= h):
        problems.append("%s is %dx%d" % (url, w, h))


def audio(url, low, high):
    path = local(url)
    if not os.path.isfile(path):
        problems.append("missing audio " + url)
        return
    rate = int(subprocess.check_output(["soxi", "-r", path], text=True))
    seconds = float(subprocess.check_output(["soxi", "-D", path], text=True))
    if rate != 44100 or not low <= seconds <= high:
        problems.append("%s: %d Hz, %.1f s" % (url, rate, seconds))


for m in d["meditations"]:
    picture(m["imageUrl"], 800, 200)
    picture(m["bannerUrl"], 1200, 191)
    picture(m["backgroundImageUrl"], 800, 200, wider=True)
    if m["unguided"]:
        audio(m["audioUrl"], 30, 91)
    else:
        audio(m["audioUrl"], 59.5, 181)
for b in d["backgrounds"]:
    picture(b["imageUrl"], 800, 200)
    audio(b["audioUrl"], 30, 91)
for c in d["largeCategories"]:
    picture(c["imageUrl"], 800, 200)
for p in problems:
    print("FAIL: " + p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
echo "demo content: every address names a generated file of the right form" >&2
