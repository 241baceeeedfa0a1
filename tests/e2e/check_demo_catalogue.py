#!/usr/bin/env python3
"""The demo catalogue is complete: every id it refers to exists, every text the screens show
is there, and every file the generator needs (guidance text, music recipe) is there.

    check_demo_catalogue.py CONTENT_DEMO_DIR
"""
import json
import os
import sys

demo = sys.argv[1]
with open(os.path.join(demo, "catalogue.json"), encoding="utf-8") as f:
    doc = json.load(f)
with open(os.path.join(demo, "music.json"), encoding="utf-8") as f:
    music = json.load(f)

problems = []


def need(cond, message):
    if not cond:
        problems.append(message)


meds = doc["Meditations"]
cats = {c["id"]: c for c in doc["Categories"]}
large = {c["id"]: c for c in doc["LargeCategories"]}
backgrounds = {b["id"]: b for b in doc["Backgrounds"]}
filters = {m["id"] for m in doc["MusicCategories"]}
texts = [loc["id"] for loc in doc["Localization"]]

for name, items in (("meditation", [m["id"] for m in meds]), ("text", texts)):
    need(len(items) == len(set(items)), "duplicate %s ids" % name)

unguided = [m for m in meds if m.get("largeCategory") == "UNGUIDED" or "MUSIC" in m["categories"]]
guided = [m for m in meds if m not in unguided]
need(len(meds) >= 12, "fewer than 12 meditations")
need(len({m["minutes"] for m in guided}) >= 2, "guided meditations all have one length")
need(sum(1 for m in unguided if "MUSIC" in m["categories"] and m.get("largeCategory") == "UNGUIDED") >= 3,
     "fewer than 3 unguided pieces in MUSIC and UNGUIDED")
need(len(cats) >= 4 and any(not c["showOnHome"] for c in cats.values()), "categories: at least 4, one off the home screen")
need(len(large) >= 3, "fewer than 3 large categories")
need(len(backgrounds) >= 4, "fewer than 4 background tracks")
need("SLEEP" in filters, "no SLEEP music filter")
need(len(doc["Notifications"]) >= 7, "fewer than 7 notification texts")
need(all(n.get("description") for n in doc["Notifications"]), "an empty notification text")
need(sum(1 for m in meds if m["addedTimestamp"] <= 0) == 2, "not exactly two meditations stamped new at first publish")

keys = {"CAT_MUSIC_ALL", "CAT_FAVORITES"}
keys |= {"CAT_" + c for c in cats} | {"CAT_LARGE_" + c for c in large}
keys |= {"BKG_NAME_" + b for b in backgrounds} | {"CAT_MUSIC_" + m for m in filters}
for m in meds:
    keys |= {"MED_NAME_" + m["id"], "MED_DESC_" + m["id"]}
    need(len(m["categoriesOrder"]) == len(m["categories"]), "%s: one order per category" % m["id"])
    need(all(c in cats for c in m["categories"]), "%s: unknown category" % m["id"])
    for k in ("largeCategory", "secondLargeCategory"):
        need(m.get(k) is None or m[k] in large, "%s: unknown %s" % (m["id"], k))
    need(m["defaultBackgroundAudio"] in backgrounds, "%s: unknown background track" % m["id"])
    need(all(f in filters for f in m["musicCategories"]), "%s: unknown music filter" % m["id"])
    for name in (m["fileName"], m["background"]):
        need("/" not in name and ".." not in name, "%s: unsafe file name %r" % (m["id"], name))
for m in guided:
    need(1 <= m["minutes"] <= 3, "%s: a guided demo track lasts 1 to 3 minutes" % m["id"])
    need(os.path.isfile(os.path.join(demo, "guidance", m["fileName"] + ".txt")), "%s: no guidance text" % m["id"])
for m in unguided:
    need(m["minutes"] <= 0, "%s: an unguided piece has no fixed length" % m["id"])
    need(m["fileName"] in music, "%s: no music recipe" % m["id"])
for b in backgrounds.values():
    need(b["fileName"] in music, "%s: no music recipe" % b["id"])
missing = sorted(keys - set(texts))
need(not missing, "texts missing: %s" % ", ".join(missing))
need(all(loc["english"].strip() for loc in doc["Localization"]), "an empty text")

for p in problems:
    print("demo catalogue: " + p, file=sys.stderr)
sys.exit(1 if problems else 0)
