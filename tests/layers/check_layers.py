#!/usr/bin/env python3
"""Checks the includes of src/, app/, cli/ and server/, and the libraries their
targets link, against the layer table below. Exit status 1 with one line per
crossing; 0 when every arrow points down.

The table: a unit may use itself and what lies in a lower layer; units of one
layer are siblings and never use each other (what two of them share moves one
layer down); the parts of one family use each other only along FAMILY_EDGES.
Record libraries (the server links them) use only RECORD_USES, and the server
uses only the record libraries.
"""
import argparse
import os
import re
import sys

# (unit, folder under the source root, layer). The first folder that holds a file names its unit.
UNITS = [
    ("platform", "src/platform", 0),
    ("audio", "src/audio", 1),
    ("core", "src/core", 2),
    ("ui", "src/ui", 3),
    ("protocol_client", "src/protocol/client", 4),
    ("protocol", "src/protocol", 4),
    ("catalogue_model", "src/catalogue/model", 5),
    ("catalogue", "src/catalogue", 5),
    ("account_model", "src/account/model", 5),
    ("account", "src/account", 5),
    ("media", "src/media", 5),
    ("screens", "src/screens", 6),
    ("account_screens", "src/account_screens", 6),
    ("session", "src/session", 6),
    ("reminders", "src/reminders", 6),
    ("flow", "src/flow", 7),
    ("app", "app", 8),
    ("cli", "cli", 8),
    ("server", "server", None),
]

# Within one layer: a part that may use another part of its family, and the CLI's
# use of the composition root in app/common.
FAMILY_EDGES = {
    ("catalogue", "catalogue_model"),
    ("account", "account_model"),
    ("protocol_client", "protocol"),
    ("cli", "app"),
}

# What the record libraries may use: the server links them, so no client services,
# no frame loop and no managers. The protocol reads the status of a platform HTTP reply.
RECORD_USES = {
    "protocol": {"platform"},
    "catalogue_model": {"protocol"},
    "account_model": {"protocol"},
    "server": {"protocol", "catalogue_model", "account_model"},
}

SOURCE_FOLDERS = ("src", "app", "cli", "server")
INCLUDE_ROOTS = ("src", "app")  # where "folder/Name.h" is looked up after the including file's folder
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def unit_of(rel):
    rel = rel.replace(os.sep, "/")
    for name, folder, layer in UNITS:
        if rel == folder or rel.startswith(folder + "/"):
            return name
    return None


LAYER = {name: layer for name, _, layer in UNITS}


def family(unit):
    return unit.split("_")[0]


def may_use(user, used):
    """None when `user` may use `used`, else the rule it breaks."""
    if user == used:
        return None
    if user in RECORD_USES:
        return None if used in RECORD_USES[user] else f"{user} uses only {', '.join(sorted(RECORD_USES[user]))}"
    if used == "server":
        return "nothing uses the server"
    if (user, used) in FAMILY_EDGES:
        return None
    lu, ld = LAYER[user], LAYER[used]
    if ld > lu:
        return f"{user} (layer {lu}) includes higher {used} (layer {ld})"
    if ld == lu:
        if family(user) == family(used):
            return f"{user} and {used}: only {', '.join(f'{a} -> {b}' for a, b in sorted(FAMILY_EDGES) if family(a) == family(user))}"
        return f"{user} and {used} are siblings"
    return None


def source_files(root):
    for folder in SOURCE_FOLDERS:
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = [d for d in dirnames if not d.startswith(".") and d != "build"]
            for f in filenames:
                if f.endswith((".h", ".hpp", ".cpp", ".cc")):
                    yield os.path.join(dirpath, f)


def resolve(root, including, name):
    here = os.path.join(os.path.dirname(including), name)
    if os.path.isfile(here):
        return os.path.normpath(here)
    for r in INCLUDE_ROOTS:
        candidate = os.path.join(root, r, name)
        if os.path.isfile(candidate):
            return os.path.normpath(candidate)
    return None


def check_includes(root):
    problems = []
    for path in sorted(source_files(root)):
        rel = os.path.relpath(path, root).replace(os.sep, "/")
        user = unit_of(rel)
        if user is None:
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for match in INCLUDE_RE.finditer(text):
            target = resolve(root, path, match.group(2))
            if target is None:
                continue  # a system, Qt or generated header
            target_rel = os.path.relpath(target, root).replace(os.sep, "/")
            used = unit_of(target_rel)
            if used is None:
                problems.append(f"{rel}: includes {target_rel}, which belongs to no layer")
                continue
            broken = may_use(user, used)
            if broken is None:
                continue
            line = text.count("\n", 0, match.start()) + 1
            closing = ">" if match.group(1) == "<" else "\""
            problems.append(f"{rel}:{line}: #include {match.group(1)}{match.group(2)}{closing} -> {target_rel}: {broken}")
    return problems


def read_targets(path):
    targets = {}
    with open(path, encoding="utf-8") as f:
        for row in f:
            row = row.rstrip("\n")
            if not row:
                continue
            name, folder, links = (row.split("\t") + ["", ""])[:3]
            targets[name] = (folder, [l for l in links.split(",") if l])
    return targets


def link_name(item):
    m = re.fullmatch(r"\$<LINK_ONLY:(.+)>", item)
    return m.group(1) if m else item


def check_links(root, targets):
    problems = []
    units = {}
    for name, (folder, _) in targets.items():
        rel = os.path.relpath(folder, root).replace(os.sep, "/")
        units[name] = unit_of(rel)
    for name, (folder, links) in sorted(targets.items()):
        user = units[name]
        if user is None:
            continue
        for item in links:
            dep = link_name(item)
            if dep not in targets or units.get(dep) is None:
                continue  # Qt, system libraries, test support
            broken = may_use(user, units[dep])
            if broken is None and user == "server" and dep == "dz_platform":
                broken = "the server links no platform implementation"
            if broken is None:
                continue
            problems.append(f"target {name} links {dep}: {broken}")

    # The server's whole link closure: record libraries and platform interfaces only.
    for name in targets:
        if units[name] != "server":
            continue
        seen, todo = set(), [name]
        while todo:
            current = todo.pop()
            for item in targets.get(current, ("", []))[1]:
                dep = link_name(item)
                if dep in targets and dep not in seen:
                    seen.add(dep)
                    todo.append(dep)
        for dep in sorted(seen):
            u = units.get(dep)
            if u is None or u == "server" or u in RECORD_USES["server"] or dep == "dz_platform_api":
                continue
            problems.append(f"target {name} reaches {dep} ({u}) through its links: the server links only record libraries")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--targets")
    args = parser.parse_args()
    root = os.path.abspath(args.source)
    problems = check_includes(root)
    if args.targets:
        problems += check_links(root, read_targets(args.targets))
    for entry in problems:
        print(entry)
    if problems:
        print(f"{len(problems)} crossing(s) of the layers")
        return 1
    print("every include and link points down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
