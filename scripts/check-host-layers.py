#!/usr/bin/env python3
"""Checks that the host's folders only look down.

Each folder of host/ is one floor of the reference host. A file may include
its own folder's headers and those of the floors below it, always written
with their folder ("core/Host.h"); a folder on the same floor or above, a
host header written without its folder, or a folder that has no floor is an
error. Exits 1 and names every offending line.

Usage: check-host-layers.py [HOST_DIR]   (default: host/ beside this script)
"""
import pathlib
import re
import sys

# The floors, lowest first. Folders on one floor do not include each other.
FLOORS = [
    ["base"],
    ["core"],
    ["picture"],
    ["decode"],
    ["encode"],
    ["move", "validate"],
    ["player"],
    ["mixhost"],
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def main():
    here = pathlib.Path(__file__).resolve().parent
    host = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else here.parent / "host"
    floor_of = {folder: n for n, floors in enumerate(FLOORS) for folder in floors}
    folders = sorted(p.name for p in host.iterdir() if p.is_dir())
    headers = {p.name for p in host.glob("*/*.h")}
    errors = []
    for folder in folders:
        if folder not in floor_of:
            errors.append(f"host/{folder}/: a folder with no floor in {pathlib.Path(__file__).name}")
            continue
        for path in sorted((host / folder).iterdir()):
            if path.suffix not in (".h", ".cpp"):
                continue
            lines = path.read_text(encoding="utf-8").splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                name = match.group(1)
                where = f"host/{folder}/{path.name}:{number}"
                if "/" not in name:
                    if name in headers:
                        errors.append(f'{where}: "{name}" is a host header: write it with its folder')
                    continue
                target = name.split("/", 1)[0]
                if target not in floor_of:
                    continue
                if target == folder:
                    continue
                if floor_of[target] >= floor_of[folder]:
                    relation = "the same floor" if floor_of[target] == floor_of[folder] else "above"
                    errors.append(f'{where}: includes "{name}", {relation} {folder}/')
    for error in errors:
        print(error, file=sys.stderr)
    if errors:
        print(f"{len(errors)} include(s) against the host's floors", file=sys.stderr)
        return 1
    print(f"host/: {len(folders)} folders, every include looks down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
