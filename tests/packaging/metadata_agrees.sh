#!/usr/bin/env bash
# The desktop metadata tells one story: the AppStream file launches the desktop entry that
# is installed, names the same link scheme, and carries the project's version as its newest
# release, as the package changelog does; the screenshots it lists are in the repository.
#   metadata_agrees.sh SOURCE_DIR VERSION
set -euo pipefail
src=$1
version=$2
metainfo=$src/packaging/org.duzuzuda.Duzuzuda.metainfo.xml
entry=$src/app/duzuzuda.desktop
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
python3 - "$metainfo" "$entry" "$version" "$src" <<'PY' || exit 1
import configparser, os, sys, xml.etree.ElementTree as ET
metainfo, entry, version, src = sys.argv[1:5]
root = ET.parse(metainfo).getroot()
desktop = configparser.RawConfigParser(interpolation=None)
desktop.optionxform = str
desktop.read(entry, encoding="utf-8")
d = desktop["Desktop Entry"]
problems = []
launchable = root.findtext("launchable")
if launchable != os.path.basename(entry):
    problems.append("launchable %r is not %r" % (launchable, os.path.basename(entry)))
schemes = {m.text for m in root.iter("mediatype")}
mime = {m for m in d["MimeType"].split(";") if m}
if schemes != mime:
    problems.append("provided media types %s differ from the entry's MimeType %s" % (sorted(schemes), sorted(mime)))
newest = root.find("releases/release").get("version")
if newest != version:
    problems.append("newest release %s is not the project's version %s" % (newest, version))
changelog = open(os.path.join(src, "packaging/changelog"), encoding="utf-8").readline()
if not changelog.startswith("duzuzuda (%s)" % version):
    problems.append("packaging/changelog starts with %r, not version %s" % (changelog.strip(), version))
if d.get("StartupWMClass") != "duzuzuda":
    problems.append("StartupWMClass %r is not the window's class duzuzuda" % d.get("StartupWMClass"))
for image in root.iter("image"):
    name = os.path.basename(image.text)
    if not os.path.isfile(os.path.join(src, "packaging/screenshots", name)):
        problems.append("screenshot %s is not in packaging/screenshots" % name)
for p in problems:
    print("FAIL:", p, file=sys.stderr)
sys.exit(1 if problems else 0)
PY
echo "1 passed, 0 failed"
