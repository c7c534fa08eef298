#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the tree table of CONTRIBUTING.md against the tree.

    check_tree.py ROOT

In the table under "How the tree is laid out", the path of each row and
every file or folder its description names in backquotes (a name with a
dot or a slash: `src/core.js`, `hash2module.c`, `dist/`) must exist, under
the row's folder or under the root; names the build writes are marked by
the word "writes" before them, and are not looked for. Prints each row
checked; fails on a name the tree does not hold.
"""

import re
import sys
from pathlib import Path

NAME = re.compile(r"(writes )?`([^`<>:*\s]+)`")


def rows(page):
    """The table's rows under the heading, as lists of cells."""
    inside = False
    for line in page.splitlines():
        if line.startswith("#"):
            inside = line.strip() == "## How the tree is laid out"
        elif inside and line.startswith("|"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if cells[0] != "Path" and not set("".join(cells)) <= set("-: "):
                yield cells


def main(root):
    root = Path(root)
    missing = checked = 0
    for cells in rows((root / "CONTRIBUTING.md").read_text(encoding="utf-8")):
        path = cells[0].strip("`")
        folder = root / path if path.endswith("/") else (root / path).parent
        names = [path] + [name for written, name in NAME.findall(cells[1])
                          if not written and ("." in name or "/" in name)]
        for name in names:
            if not ((folder / name).exists() or (root / name).exists()):
                print(f"FAIL CONTRIBUTING.md: the row of {path} names {name}, which is not in the tree")
                missing += 1
        checked += 1
        print(f"checked the row of {path}: {len(names)} names")
    if not checked:
        sys.exit("CONTRIBUTING.md has no tree table")
    if missing:
        sys.exit("the tree table names what the tree does not hold")


if __name__ == "__main__":
    main(sys.argv[1])
