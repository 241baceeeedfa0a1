# Sourced by the end-to-end scripts that drive duzuzuda-cli on a device data dir.

# dz_private_home DIR: HOME and the XDG folders below DIR, no session bus, no window, so no
# keyring answers and nothing touches the user's own state.
dz_private_home() {
  export HOME=$1/home XDG_CONFIG_HOME=$1/home/.config XDG_DATA_HOME=$1/home/.local/share
  export XDG_CACHE_HOME=$1/home/.cache QT_QPA_PLATFORM=offscreen
  unset DBUS_SESSION_BUS_ADDRESS
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
}

# dz_store_catalogue CATALOGUE_JSON DEVICE_DIR ID VERSION: the device holds the catalogue as if
# it had been synchronised (DEVICE_DIR/appdata.json, the stored container form).
dz_store_catalogue() {
  mkdir -p "$2"
  python3 - "$1" "$2/appdata.json" "$3" "$4" <<'PY'
import json, sys
with open(sys.argv[1], encoding="utf-8") as f:
    text = json.dumps(json.load(f), separators=(",", ":"))
with open(sys.argv[2], "w", encoding="utf-8") as f:
    json.dump({"id": sys.argv[3], "version": sys.argv[4], "json": text}, f, separators=(",", ":"))
PY
}
