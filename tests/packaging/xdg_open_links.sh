#!/usr/bin/env bash
# A duzuzuda:// link opened with xdg-open outside GNOME and KDE (XDG_CURRENT_DESKTOP unset,
# no session bus: xdg-open's generic opener, which splits Exec at spaces and reads no
# quotes) reaches the program with its arguments intact: through the installed entry, and
# through the per-user entry tools/run writes (tools/link-entry). An argument that needs
# quoting is quoted by the desktop-entry rules and the entry stays valid.
#
#   xdg_open_links.sh SOURCE_DIR DESKTOP_FILE_VALIDATE
set -euo pipefail
src=$1
validate=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dz-xdg-open.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
passed=0

# A stand-in for the app that writes its arguments one a line.
fake_app() {
  mkdir -p "$(dirname "$1")"
  cat >"$1" <<FAKE
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done >"$tmp/args"
FAKE
  chmod +x "$1"
}

# open ENTRY_FILE LINK: xdg-open on the link with ENTRY_FILE as the only handler.
open_link() {
  local home=$tmp/home
  rm -rf "$home" "$tmp/args"
  mkdir -p "$home/.local/share/applications" "$home/.config"
  cp "$1" "$home/.local/share/applications/"
  env -i PATH="$tmp/bin:/usr/bin:/bin" HOME="$home" DISPLAY=:0 \
    XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_DATA_DIRS="$tmp/none" \
    xdg-mime default "$(basename "$1")" x-scheme-handler/duzuzuda
  env -i PATH="$tmp/bin:/usr/bin:/bin" HOME="$home" DISPLAY=:0 \
    XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" XDG_DATA_DIRS="$tmp/none" \
    xdg-open "$2" >"$tmp/xdg-open.log" 2>&1 || { cat "$tmp/xdg-open.log" >&2; fail "xdg-open $2 failed with $(basename "$1")"; }
  [ -f "$tmp/args" ] || fail "xdg-open did not start the program of $(basename "$1")"
}

link='duzuzuda://forgotpassword/Ab3_x-9'

# The installed entry: Exec=duzuzuda %u, the program found on PATH.
fake_app "$tmp/bin/duzuzuda"
open_link "$src/app/duzuzuda.desktop" "$link"
[ "$(cat "$tmp/args")" = "$link" ] || fail "the installed entry passed: $(cat "$tmp/args")"
passed=$((passed + 1))

# tools/run's entry for a checkout whose paths need no quoting: every argument arrives.
checkout=$tmp/work/checkout-1
fake_app "$checkout/build-release/app/duzuzuda"
args=(--data-dir "$checkout/.state/device" --server http://127.0.0.1:8470 --content http://127.0.0.1:8470
      --social-authorize http://127.0.0.1:8470/dev-identity/authorize --social-client-id duzuzuda-dev)
entry=$(XDG_DATA_HOME=$tmp/entries "$src/tools/link-entry" write duzuzuda-run-test "Duzuzuda (tools/run)" \
  "$checkout/app/duzuzuda.svg" "$checkout/build-release/app/duzuzuda" "${args[@]}")
grep -q '"' "$entry" && fail "quotes in an entry that needs none: $(grep ^Exec= "$entry")"
"$validate" "$entry" || fail "tools/run's entry is not valid"
open_link "$entry" "$link"
expected=$(printf '%s\n' "${args[@]}" "$link")
[ "$(cat "$tmp/args")" = "$expected" ] || fail "tools/run's entry passed:
$(cat "$tmp/args")
expected:
$expected"
passed=$((passed + 1))

# Arguments with a space, a quote, a backslash, a dollar and a percent sign: quoted and
# escaped as the format asks (two levels: the Exec quoting, then the string escape).
exec_line=$("$src/tools/link-entry" exec '/opt/my apps/duzuzuda' --data-dir 'it'"'"'s $HOME\x' '50%')
[ "$exec_line" = '"/opt/my apps/duzuzuda" --data-dir "it'"'"'s \\$HOME\\\\x" 50%% %u' ] \
  || fail "Exec for arguments that need quoting: $exec_line"
entry=$(XDG_DATA_HOME=$tmp/entries "$src/tools/link-entry" write duzuzuda-run-quoted "Duzuzuda" duzuzuda '/opt/my apps/duzuzuda' 'a "b"')
"$validate" "$entry" || fail "an entry with quoted arguments is not valid"
passed=$((passed + 1))

echo "$passed passed, 0 failed"
