#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Compares the speed tables of pages with the matrix reports they link.

    check_figures.py PAGE.md ...

A table row that links a report in bench/results/ states figures taken from
it; each cell under a header this script knows is recomputed from the
report's tables and must read the same. Prints each row checked; fails on
any difference, and on a page with no such row.
"""

import re
import sys
from pathlib import Path

SIX_BUILDS = slice(1, 7)  # the build columns of the report's per-length tables


def spread(values, digits=2):
    low, high = min(values), max(values)
    text = f"{low:.{digits}f}"
    return text if f"{high:.{digits}f}" == text else f"{text}–{high:.{digits}f}"


def tables(report):
    """The report's Markdown tables, each as (the paragraph above it, rows of cells)."""
    found, caption, rows = [], "", []
    for line in report.splitlines() + [""]:
        if line.startswith("|"):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if not set("".join(cells)) <= set("-: "):
                rows.append(cells)
        else:
            if rows:
                found.append((caption, rows))
                rows = []
            if line.strip():
                caption = line
    return found


def table(report, caption_start):
    for caption, rows in tables(report):
        if caption.startswith(caption_start):
            return rows[0], rows[1:]
    raise SystemExit(f"no table '{caption_start}...' in the report")


def figures(report):
    """Every figure the pages quote, as the text a cell shows."""
    header, rows = table(report, "Short keys, throughput")
    worst64 = [float(r[header.index("worst build / XXH64")]) for r in rows]
    worst3 = [float(r[header.index("worst build / XXH3_64")]) for r in rows]
    builds = [float(r[header.index("worst build / best build")]) for r in rows]
    header, rows = table(report, "Short keys, latency")
    latency64 = [float(r[header.index("worst build / XXH64")]) for r in rows]
    latency3 = [float(r[header.index("worst build / XXH3_64")]) for r in rows]
    builds += [float(r[header.index("worst build / best build")]) for r in rows]
    header, rows = table(report, "Bulk, GB/s")
    rates, cycles = [], []
    for row in rows:
        if row[0] in ("65536", "262144", "1048576"):
            for cell in row[SIX_BUILDS]:
                rate, per_cycle = re.match(r"([\d.]+) \(([\d.]+)\)", cell).groups()
                rates.append(float(rate))
                cycles.append(float(per_cycle))
    header, rows = table(report, "Bulk ratios")

    def column(name):
        return [float(r[header.index(name)]) for r in rows]

    pieces = column("4K pieces / one-shot, aligned") + column("4K pieces / one-shot, +1")
    x3, x3_off = spread(column("× XXH3_64, aligned")), spread(column("× XXH3_64, +1"))
    return {
        "bulk": f"{spread(rates, 1)} ({spread(cycles)})",
        "x3": x3,
        "x3 both": f"{x3}, {x3_off}",
        "x64": spread(column("× XXH64")),
        "pieces": spread(pieces),
        "short64": spread(worst64),
        "short3": spread(worst3),
        "short64 both": f"{spread(worst64)}, {spread(latency64)}",
        "short3 both": f"{spread(worst3)}, {spread(latency3)}",
        "builds": f"{max(builds):.2f}",
    }


# The pages' column headers and the figure each one shows.
COLUMNS = {
    "bulk, 64 KiB to 1 MiB: GB/s (bytes per cycle)": "bulk",
    "bulk GB/s (bytes per cycle)": "bulk",
    "bulk × XXH3": "x3",
    "× XXH3 aligned, one byte off": "x3 both",
    "bulk × XXH64": "x64",
    "× XXH64": "x64",
    "4 KiB pieces / one-shot": "pieces",
    "keys of 0 to 33 bytes: time ÷ XXH64's": "short64",
    "time ÷ XXH3's": "short3",
    "short keys ÷ XXH64, throughput, latency": "short64 both",
    "÷ XXH3, throughput, latency": "short3 both",
    "slowest build ÷ fastest, short keys": "builds",
}
REPORT_LINK = re.compile(r"\]\(([^)]*bench/results/[^)]+\.md)\)")


def check(page):
    path = Path(page)
    failures = checked = 0
    header = None
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if not line.startswith("|"):
            header = None
            continue
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if header is None:
            header = cells
            continue
        link = REPORT_LINK.search(line)
        if not link:
            continue
        report = (path.parent / link.group(1)).resolve()
        want = figures(report.read_text(encoding="utf-8"))
        checked += 1
        for name, cell in zip(header, cells):
            if name in COLUMNS and cell != want[COLUMNS[name]]:
                failures += 1
                print(f"FAIL {page}:{number}: {name!r} reads {cell!r}, "
                      f"{report.name} gives {want[COLUMNS[name]]!r}")
        print(f"checked {page}:{number} against {report.name}")
    if not checked:
        print(f"FAIL {page}: no row links a report")
        failures += 1
    return failures


if __name__ == "__main__":
    if sum(check(page) for page in sys.argv[1:]):
        sys.exit("figures differ from their reports")
