#!/usr/bin/env bash
# End to end: the bundled server on a free loopback port with a temporary SQLite file, driven
# by duzuzuda-cli on several device data dirs: anonymous start, register, login, favourites,
# logout, password reset through the outbox link, and a catalogue update received as patches.
#
#   server_cli.sh SERVER_BIN CLI_BIN CATALOGUE_JSON
set -euo pipefail

server_bin=$1
cli_bin=$2
catalogue=$3

tmp=$(mktemp -d "${TMPDIR:-/tmp}/dz-e2e.XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

# A private home: no keyring answers here, so credentials go to the owner-only file
# inside each device's data dir, and nothing touches the user's own state.
# shellcheck source=../support/offline_device.sh
. "$(dirname "${BASH_SOURCE[0]}")/../support/offline_device.sh"
dz_private_home "$tmp"
export XDG_RUNTIME_DIR=$tmp/home/run
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

log=$tmp/commands.log
step() { printf '\n== %s\n' "$*" | tee -a "$log" >&2; }
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  if [ -f "$log" ]; then
    printf -- '--- commands (last lines)\n' >&2
    tail -n 12 "$log" >&2
  fi
  if [ -f "$tmp/server.log" ]; then
    printf -- '--- server log (last lines)\n' >&2
    tail -n 30 "$tmp/server.log" >&2
  fi
  exit 1
}

# check JSON EXPR MESSAGE: EXPR is Python over the parsed object `d`.
check() {
  python3 - "$1" "$2" "$3" <<'PY' || fail "$3"
import json, sys
text, expr, message = sys.argv[1:4]
try:
    d = json.loads(text)
except ValueError:
    print("not one JSON object: %r" % text, file=sys.stderr)
    sys.exit(1)
if not eval(expr, {"d": d}):
    print("%s\n  expected: %s\n  got: %s" % (message, expr, json.dumps(d)), file=sys.stderr)
    sys.exit(1)
PY
}

field() { python3 -c 'import json,sys; v=json.loads(sys.argv[1])[sys.argv[2]]; print(v if isinstance(v,str) else json.dumps(v))' "$1" "$2"; }

# --- content: a few small files the content store can serve
content=$tmp/content
mkdir -p "$content/quietfern-audio/meditations" "$content/quietfern-images/meditations"
printf 'ID3 demo voice track for the end-to-end test\n' >"$content/quietfern-audio/meditations/arriving.mp3"
printf 'not really a picture\n' >"$content/quietfern-images/meditations/arriving.jpg"

db="sqlite:$tmp/server.db"

step "first publish"
"$server_bin" publish "$catalogue" --db "$db" >>"$log" 2>&1 || fail "publish of the demo catalogue failed"

ping() { python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1] + "/ping", timeout=1)' "$1" 2>/dev/null; }

step "start the server"
# Port 0: the server takes a free port and says which on its first line.
"$server_bin" serve --listen 127.0.0.1:0 --db "$db" --content-dir "$content" >"$tmp/server.out" 2>"$tmp/server.log" &
server_pid=$!
url=
deadline=$((SECONDS + 20))
while [ -z "$url" ]; do
  kill -0 "$server_pid" 2>/dev/null || fail "the server did not start"
  [ $SECONDS -lt $deadline ] || fail "the server did not say where it listens within 20 s"
  url=$(grep -o 'http://127\.0\.0\.1:[0-9]*' "$tmp/server.out" | head -n 1 || true)
  [ -n "$url" ] || sleep 0.05
done
ping "$url" || fail "the server does not answer /ping at $url"

# cli DEVICE COMMAND [ARGS...]: stdin is passed through (passwords); stdout is the JSON.
cli() {
  local device=$tmp/dev-$1
  shift
  mkdir -p "$device"
  local out status=0
  out=$("$cli_bin" --data-dir "$device" --server "$url" --content "$url" "$@" 2>>"$log") || status=$?
  printf '%s -> %s (exit %d)\n' "$*" "$out" "$status" >>"$log"
  [ $status -eq 0 ] || fail "duzuzuda-cli $* exited with $status"
  printf '%s' "$out"
}

# cli_refused DEVICE COMMAND [ARGS...]: the same for an operation that must fail: exit
# status 1 and one "duzuzuda-cli: ..." line on stderr; stdout is still the JSON.
cli_refused() {
  local device=$tmp/dev-$1
  shift
  mkdir -p "$device"
  local out status=0
  out=$("$cli_bin" --data-dir "$device" --server "$url" --content "$url" "$@" 2>"$tmp/refused.err") || status=$?
  cat "$tmp/refused.err" >>"$log"
  printf '%s -> %s (exit %d)\n' "$*" "$out" "$status" >>"$log"
  [ $status -eq 1 ] || fail "duzuzuda-cli $* exited with $status, not 1"
  grep -q '^duzuzuda-cli: ' "$tmp/refused.err" || fail "duzuzuda-cli $* failed without saying why on stderr"
  printf '%s' "$out"
}

email=alice@example.com
password='calm+sea&sky 1'       # "+", "&" and a space must survive the form encoding
new_password='still water+2&go'

step "start creates an anonymous account"
out=$(cli a start)
check "$out" 'd["online"] is True and d["authOnline"] is True' "start reaches the server"
check "$out" 'd["anonymous"] is True and d["hasToken"] is True and d["email"] is None' "start makes an anonymous account"
check "$out" 'isinstance(d["catalogueVersion"], str) and d["catalogueVersion"] != ""' "start stores the published version"
check "$out" 'd["meditations"] >= 12' "start receives the whole catalogue"
v1=$(field "$out" catalogueVersion)

step "register"
out=$(printf '%s\n' "$password" | cli a register "$email")
check "$out" 'd["status"] == 0 and d["errors"] == ""' "register succeeds"
out=$(printf '%s\n' "$password" | cli_refused b register "$email")
check "$out" 'd["status"] == 1 and d["errors"] != ""' "registering a taken e-mail is refused with a text"
out=$(printf 'short\n' | cli_refused b register bob@example.com)
check "$out" 'd["status"] == 1 and d["errors"] != ""' "a password shorter than 8 is refused with a text"

step "login"
out=$(printf 'wrong password\n' | cli_refused b login "$email")
check "$out" 'd["status"] == 1 and d["errors"] != ""' "a wrong password is refused with a text"
out=$(printf '%s\n' "$password" | cli a login "$email")
check "$out" 'd["status"] == 0 and d["loggedIn"] is True' "login with e-mail and password succeeds"
out=$(cli a start)
check "$out" 'd["anonymous"] is False and d["email"] == "'"$email"'" and d["hasToken"] is True' "the next start signs in with the stored hash"

step "favorite"
cli_refused a favorite NO_SUCH_MEDITATION >/dev/null
out=$(cli a favorite ARRIVING)
check "$out" '"ARRIVING" in d["favorites"] and d["submitted"] is True and d["requestOk"] is True' "favorite adds and submits"
out=$(printf '%s\n' "$password" | cli c login "$email")
check "$out" 'd["status"] == 0' "login on a second device"
out=$(cli c start)
check "$out" 'd["favorites"] == ["ARRIVING"]' "the second device gets the favourites from the server"

step "meditation-url and the content store"
out=$(cli a meditation-url ARRIVING)
check "$out" 'd["url"].startswith("'"$url"'/") and d["url"].endswith("arriving.mp3")' "a signed-in device gets the audio address"
media_url=$(field "$out" url)
python3 - "$media_url" "$content/quietfern-audio/meditations/arriving.mp3" <<'PY' || fail "the audio address serves the file"
import sys, urllib.request
with urllib.request.urlopen(sys.argv[1], timeout=5) as r, open(sys.argv[2], "rb") as f:
    assert r.status == 200 and r.read() == f.read()
PY

step "logout"
out=$(cli a logout)
check "$out" 'd["result"] is True and d["requestOk"] is True' "logout succeeds"
out=$(cli a start)
check "$out" 'd["anonymous"] is True and d["email"] is None' "after logout the next start is a new anonymous account"

step "reset-password, outbox link, change-password"
out=$(cli b reset-password "$email")
check "$out" 'd["result"] is True and d["requestOk"] is True' "reset-password succeeds"
out=$(cli b reset-password nobody@example.com)
check "$out" 'd["result"] is True and d["requestOk"] is True' "reset-password does not tell an unknown e-mail apart"
outbox=$("$server_bin" outbox --db "$db" 2>>"$log") || fail "outbox failed"
reset_id=$(grep -o 'duzuzuda://forgotpassword/[A-Za-z0-9._~-]*' <<<"$outbox" | tail -n 1 | sed 's|.*/||')
[ -n "$reset_id" ] || fail "the outbox holds no reset link: $outbox"
grep -q "$email" <<<"$outbox" || fail "the reset mail is not addressed to $email"
grep -q 'nobody@example.com' <<<"$outbox" && fail "a reset mail was queued for an unknown e-mail"
out=$(printf '%s\n' "$new_password" | cli b change-password "$reset_id")
check "$out" 'd["result"] is True and d["requestOk"] is True' "change-password with the link's id succeeds"
out=$(printf 'another one 3\n' | cli_refused b change-password "$reset_id")
check "$out" 'd["requestOk"] is False and d["result"] is False' "a used reset id is refused"
out=$(printf '%s\n' "$password" | cli_refused d login "$email")
check "$out" 'd["status"] == 1' "the old password no longer signs in"
out=$(printf '%s\n' "$new_password" | cli d login "$email")
check "$out" 'd["status"] == 0 and d["loggedIn"] is True' "the new password signs in"

step "second publish: the next start receives patches"
python3 - "$catalogue" "$tmp/catalogue-2.json" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
meds = doc["Meditations"]
first = meds[0]
extra = dict(first, id="E2E_EXTRA", fileName="e2e-extra", categoriesOrder=[99] * len(first["categories"]))
meds.append(extra)
del meds[1]
doc["Categories"][0]["order"] = 50
for loc in doc["Localization"]:
    if loc["id"] == "MED_NAME_" + first["id"]:
        loc["english"] += " (revised)"
doc["Localization"].append({"id": "MED_NAME_E2E_EXTRA", "english": "An Extra Session"})
json.dump(doc, open(sys.argv[2], "w", encoding="utf-8"))
PY
# The server has just looked at the catalogue; the request right after the publish must
# still see the new version.
python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1] + "/data/retrieve", timeout=5).read()' "$url" \
  || fail "/data/retrieve before the second publish failed"
"$server_bin" publish "$tmp/catalogue-2.json" --db "$db" >>"$log" 2>&1 || fail "the second publish failed"

out=$(python3 - "$url" "$v1" <<'PY'
import json, sys, urllib.parse, urllib.request
url, v1 = sys.argv[1:3]
with urllib.request.urlopen(url + "/data/retrieve?version=" + urllib.parse.quote(v1, safe=""), timeout=5) as r:
    print(json.dumps(json.load(r)))
PY
) || fail "/data/retrieve with the old version failed"
check "$out" 'not d.get("appData") and len(d["patches"]) == 1 and d["version"] != "'"$v1"'"' "the server answers the old version with a patch"
check "$out" 'd["patches"][0]["fromVersion"] == "'"$v1"'" and d["patches"][0]["toVersion"] == d["version"]' "the patch leads from the old version to the new one"
v2=$(field "$out" version)
python3 -c 'import re,sys; sys.exit(0 if re.fullmatch(r"[A-Za-z0-9._~-]+", sys.argv[1]) else 1)' "$v2" || fail "version $v2 is not URL-safe"

out=$(cli a start)
check "$out" 'd["catalogueVersion"] == "'"$v2"'"' "the patched device ends on the new version"
out=$(cli fresh start)
check "$out" 'd["catalogueVersion"] == "'"$v2"'"' "a fresh device gets the new version"

# The catalogue command comes with the catalogue front end; until the CLI has it, the
# comparison cannot run and the test reports itself skipped (exit 77) rather than passed.
if ! "$cli_bin" --help 2>/dev/null | grep -q '^  catalogue '; then
  echo "e2e: duzuzuda-cli has no catalogue command yet: the patched and fresh catalogues were not compared" >&2
  exit 77
fi
patched=$(cli a catalogue)
fresh=$(cli fresh catalogue)
python3 - "$patched" "$fresh" "$tmp/dev-a" "$tmp/dev-fresh" <<'PY' || fail "the patched catalogue differs from a fresh download"
import json, sys
patched, fresh, dir_a, dir_fresh = sys.argv[1:5]
# Cache paths lie under each device's own data dir; the rest must be the same.
a = json.loads(patched.replace(dir_a, "DEVICE"))
b = json.loads(fresh.replace(dir_fresh, "DEVICE"))
if a != b:
    for key in sorted(set(a) | set(b)):
        if a.get(key) != b.get(key):
            print("differs at %r:\n  patched %s\n  fresh   %s" % (key, json.dumps(a.get(key))[:400], json.dumps(b.get(key))[:400]), file=sys.stderr)
    sys.exit(1)
ids = [m["id"] for m in a["meditations"]]
assert "E2E_EXTRA" in ids and "THREE_BREATHS" not in ids, ids
assert any(m["title"].endswith("(revised)") for m in a["meditations"]), "revised title missing"
PY

step "no secret in any log"
for secret in "$password" "$new_password" "$reset_id"; do
  if grep -qF -- "$secret" "$tmp/server.log"; then fail "a secret appears in the server log"; fi
done
for secret in "$password" "$new_password"; do
  if grep -qF -- "$secret" "$log"; then fail "a password appears in the CLI output"; fi
done

echo "e2e: all steps passed" >&2
