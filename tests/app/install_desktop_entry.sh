#!/bin/sh
# `cmake --install` puts the app, its desktop entry (the duzuzuda:// link handler) and its
# icon under the prefix.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/duzuzuda.desktop
test -x "$prefix/bin/duzuzuda" || { echo "no app in bin/"; exit 1; }
test -f "$prefix/share/icons/hicolor/scalable/apps/duzuzuda.svg" || { echo "no icon"; exit 1; }
grep -qx 'MimeType=x-scheme-handler/duzuzuda;' "$entry" || { echo "no link handler in the entry"; exit 1; }
grep -qx 'Exec=duzuzuda %u' "$entry" || { echo "the entry does not pass the link"; exit 1; }
grep -qx 'Icon=duzuzuda' "$entry" || { echo "the entry names no icon"; exit 1; }
echo "1 passed, 0 failed"
