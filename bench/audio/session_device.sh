# Sourced by the audio benchmarks (after tests/support/offline_device.sh).

# dz_bench_device CLI_BIN ROOT DIR VOICE.mp3 MUSIC.mp3: a device data dir DIR/device holding the
# demo catalogue as if synchronised, with VOICE as a guided meditation's cached file and MUSIC
# as a background track's; nothing talks to a network. Sets med_id, bg_id and host.
dz_bench_device() {
  local cli_bin=$1 root=$2 dir=$3 voice=$4 music=$5 med_path bg_path
  dz_store_catalogue "$root/content/demo/catalogue.json" "$dir/device" bench bench-1
  host=http://127.0.0.1:9
  "$cli_bin" --offline --data-dir "$dir/device" --server "$host" --content "$host" catalogue \
    >"$dir/catalogue.json" 2>"$dir/cli.log" || { cat "$dir/cli.log" >&2; return 1; }
  read -r med_id med_path bg_id bg_path < <(python3 - "$dir/catalogue.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1], encoding="utf-8"))
u = {m["cachedAudioPath"] for m in d["meditations"] if m.get("unguided")}
m = next(m for m in d["meditations"] if not m.get("unguided") and m.get("cachedAudioPath"))
b = next(b for b in d["backgrounds"] if b["cachedAudioPath"] not in u)
print(m["id"], m["cachedAudioPath"], b["id"], b["cachedAudioPath"])
PY
  )
  mkdir -p "$(dirname "$med_path")" "$(dirname "$bg_path")"
  cp "$voice" "$med_path"
  cp "$music" "$bg_path"
}
