#!/usr/bin/env python3
"""Estimates what installing a package pulls into a bare Debian 12 system.

    scripts/package-pull-in.py DEB [--no-recommends]
    scripts/package-pull-in.py --depends "a, b | c" [--recommends "d"] [--no-recommends]

Follows Depends and Pre-Depends (and, as apt does by default, Recommends) from
the package's own fields through the local apt lists (apt-cache dumpavail), taking
the first alternative that exists and the first provider of a virtual package,
and leaves out what a bare system already has (Priority required or important,
what debootstrap installs). Prints the count of packages pulled in and the sum
of their Installed-Size. An estimate: apt's resolver may choose other
alternatives, and a real bare system may differ a little from the priorities.
"""
import re
import subprocess
import sys


def all_records():
    """Every package the apt lists know (apt-cache dumpavail, read once): name ->
    fields, and virtual name -> providers."""
    out = subprocess.run(["apt-cache", "dumpavail"], capture_output=True, text=True).stdout
    records, provided = {}, {}
    for block in out.split("\n\n"):
        fields, key = {}, None
        for line in block.splitlines():
            if line.startswith(" ") and key:
                fields[key] += " " + line.strip()
            elif ":" in line:
                key, value = line.split(":", 1)
                fields[key] = value.strip()
        name = fields.get("Package")
        if name and name not in records:
            records[name] = fields
            for group in alternatives(fields.get("Provides")):
                provided.setdefault(group[0], []).append(name)
    return records, provided


def alternatives(field):
    for group in filter(None, (g.strip() for g in (field or "").split(","))):
        yield [re.sub(r"[ (\[:].*", "", alt.strip()) for alt in group.split("|")]


def main(argv):
    recommends_too = "--no-recommends" not in argv
    argv = [a for a in argv if a != "--no-recommends"]
    if argv and argv[0] == "--depends":
        depends = argv[1]
        recommends = argv[3] if len(argv) > 3 and argv[2] == "--recommends" else ""
    elif len(argv) == 1:
        field = lambda f: subprocess.run(["dpkg-deb", "-f", argv[0], f], capture_output=True, text=True).stdout.strip()
        depends = ", ".join(filter(None, [field("Pre-Depends"), field("Depends")]))
        recommends = field("Recommends")
    else:
        sys.exit(__doc__)
    wanted = list(alternatives(depends)) + (list(alternatives(recommends)) if recommends_too else [])
    records, provided = all_records()
    chosen = {}
    while wanted:
        next_round = []
        for group in wanted:
            pick = next((n for n in group if n in records), None)
            if pick is None:  # a virtual package: its first provider
                pick = next((p for n in group for p in provided.get(n, [])), None)
            if pick is None or pick in chosen:
                continue
            chosen[pick] = fields = records[pick]
            next_round += list(alternatives(fields.get("Pre-Depends"))) + list(alternatives(fields.get("Depends")))
            if recommends_too:
                next_round += list(alternatives(fields.get("Recommends")))
        wanted = next_round
    pulled = {n: f for n, f in chosen.items() if f.get("Priority") not in ("required", "important")}
    size_kb = sum(int(f.get("Installed-Size", "0")) for f in pulled.values())
    mode = "with Recommends" if recommends_too else "without Recommends"
    print(f"{len(pulled)} packages, {size_kb / 1024:.0f} MB installed ({mode}; the package itself not counted)")


if __name__ == "__main__":
    main(sys.argv[1:])
