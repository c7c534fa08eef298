#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the call-path figures docs/cxx.md quotes against the report it cites.

    cxx_figures.py REPORT.md PAGE.md

Reads the report's call-paths table (one row per build and key length: the
probe loop's C++ / C ratio and the throughput's), computes what the page
states (the throughput ratio's range for 2 to 32 bytes and for 0 and 1 byte,
the probe ratio's mean, range and row count) and fails unless the page
states exactly those figures, in the words it uses for them.
"""

import re
import sys
from pathlib import Path

ROW = re.compile(r"^\| ((?:g\+\+|clang\+\+)-O\w) \| (\d+) \|" + r" ([\d.]+) \|" * 9 + r"\s*$")


def call_path_rows(report):
    rows = []
    for line in Path(report).read_text(encoding="utf-8").splitlines():
        match = ROW.match(line)
        if match:
            build, length, *numbers = match.groups()
            rows.append({"build": build, "length": int(length),
                         "probe": float(numbers[4]), "throughput": float(numbers[8])})
    return rows


def expected_phrases(rows):
    def span(values):
        return f"{min(values):.2f} to {max(values):.2f}"

    longer = [r["throughput"] for r in rows if 2 <= r["length"] <= 32]
    shortest = [r["throughput"] for r in rows if r["length"] <= 1]
    probe = [r["probe"] for r in rows]
    builds = sorted({r["build"] for r in rows})
    return [
        f"{len(builds)} builds",
        f"{span(longer)} of the\nC call's time in throughput for keys of 2 to 32 bytes",
        f"{span(shortest)} for\n0 and 1 byte",
        f"{sum(probe) / len(probe):.2f} of it\non average over the table's {len(probe)} rows ({span(probe)})",
    ]


def main():
    report, page = sys.argv[1], sys.argv[2]
    rows = call_path_rows(report)
    if not rows:
        sys.exit(f"{report}: no call-paths table")
    # The page's words wrap at any space: compare with whitespace folded.
    text = " ".join(Path(page).read_text(encoding="utf-8").split())
    missing = [p for p in expected_phrases(rows) if " ".join(p.split()) not in text]
    for phrase in expected_phrases(rows):
        print(("missing: " if phrase in missing else "found:   ") + " ".join(phrase.split()))
    if missing:
        sys.exit(f"{page} does not state what {report} shows")


if __name__ == "__main__":
    main()
