#!/usr/bin/env bash
# tools/screenshots draws every screen: each expected picture exists, has the window's size
# and is not blank (a blank or nearly one-colour picture fails).
#   screenshots_test.sh SOURCE_DIR BUILD_DIR SERVER_BIN SCREENSHOTS_BIN
set -euo pipefail
src=$1 build=$2
tmp=$(mktemp -d "${TMPDIR:-/tmp}/dz-shots-test.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
export DUZUZUDA_BUILD_DIR=$build DUZUZUDA_SERVER_BIN=$3 DUZUZUDA_SCREENSHOTS_BIN=$4
export DUZUZUDA_MEDIA_DIR=$tmp/media DUZUZUDA_NO_BUILD=1
"$src/tools/screenshots" "$tmp/out" 2>"$tmp/log" || { cat "$tmp/log" >&2; exit 1; }

failed=0
for name in 01-splash 02-welcome 03-home 04-tiles 05-category 06-music 07-music-filter 08-description \
            08c-home-on-device 09-loading 10-new-sessions 30-offline-home reminder-panel; do
  png=$tmp/out/$name.png
  if [ ! -s "$png" ]; then
    echo "FAIL: $name.png is missing" >&2; failed=1; continue
  fi
  read -r w h colours < <(identify -format '%w %h %k\n' "$png")
  # The share of the most frequent colour: a blank picture is one colour throughout.
  top=$(convert "$png" -format %c histogram:info:- | awk '{n=$1+0; if (n>m) m=n} END {print m+0}')
  share=$(( top * 100 / (w * h) ))
  if [ "$colours" -lt 64 ] || [ "$share" -gt 90 ]; then
    echo "FAIL: $name.png looks blank ($colours colours, $share% one colour)" >&2; failed=1
  fi
  if [ "$name" != reminder-panel ] && { [ "$w" -ne 390 ] || [ "$h" -ne 844 ]; }; then
    echo "FAIL: $name.png is ${w}x${h}, not the phone-shaped window" >&2; failed=1
  fi
done
exit $failed
