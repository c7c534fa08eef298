#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks the figures of pages against their sources.

    check_figures.py [--reports] PAGE.md ... [--sources] PAGE.md ... [--names] PAGE.md ...

Every page named: a CPU is named by vendor, family and model; a figure is
dated by a date, a version or a report, never by the project's working
history. Every page but those after --names: every table of figures either
links the reports in bench/results/ it comes from (each naming its CPU and
date) or says above it on which CPU, with which compiler or runtime and on
which date it was measured.

Pages after --reports (the default) also hold rows that link a matrix report
and state figures taken from it: each cell under a header this script knows
is recomputed from the report's tables and must read the same. Prints each
row and table checked; fails on any difference, and on such a page with no
such row.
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

VENDOR = re.compile(r"\b(?:Intel|AMD)\b")
# A vendor's name, then its family and model before the sentence, cell or clause ends.
NAMED_CPU = re.compile(r"\b(?:Intel|AMD)\b(?:(?!\.\s|[;|]).)*?\bfamily \d+,? model \d+")
TOOLCHAIN = re.compile(r"\b(?:g\+\+|gcc|clang\+\+|clang|c\+\+|cc|Node|Python|Chromium) ?\d")
DATE = re.compile(r"\b20\d\d-[01]\d-[0-3]\d\b")
HISTORY = re.compile(r"\b(?:earlier|previous|last|this|another) (?:session|round)s?\b|\bin an earlier\b",
                     re.IGNORECASE)
FIGURES = re.compile(r"GB/s|\bns\b|µs|\bms\b|rows/s|keys per second|×|÷|time ratio|speed-up|cycles")


def blocks(text):
    """The page's paragraphs (lines joined) and table lines, outside code."""
    found, lines, fenced = [], [], False
    for line in text.splitlines() + [""]:
        if line.startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        if not line.strip() or line.startswith(("|", "#")):
            if lines:
                found.append(" ".join(lines))
                lines = []
            if line.strip():
                found.append(line)
        else:
            lines.append(line.strip())
    return found


def figure_tables(text):
    """Each table of figures (one whose header or the paragraph above it
    speaks of time or speed): (its first line's number, the text above it
    since the last heading or table, or the table's before it where there
    is none, its lines)."""
    found, caption, told, rows, start, fenced = [], [], "", [], 0, False
    for number, line in enumerate(text.splitlines() + [""], 1):
        if line.startswith("```"):
            fenced = not fenced
        if line.startswith("|") and not fenced:
            start = start or number
            rows.append(line)
            continue
        if rows:
            told = " ".join(caption).strip() or told
            if FIGURES.search(" ".join(told.split("  ")[-1:] + rows[:1])):
                found.append((start, told, rows))
            caption, rows, start = [], [], 0
        if line.startswith("#") and not fenced:
            caption, told = [], ""
        elif line.strip():
            caption.append(line.strip())
        elif caption:
            caption.append("")
    return found


def check_sources(page, tables=True):
    """Failures of the CPU names, the dating and (with `tables`) the tables' sources."""
    path = Path(page)
    text = path.read_text(encoding="utf-8")
    failures = []
    for block in blocks(text):
        for vendor in VENDOR.finditer(block):
            if not NAMED_CPU.match(block, vendor.start()):
                failures.append(f"a CPU without family and model: {block[vendor.start():][:60]!r}")
        for history in HISTORY.finditer(block):
            failures.append(f"dated by the project's history: {history.group(0)!r}")
    for number, caption, rows in figure_tables(text) if tables else []:
        links = [REPORT_LINK.search(row) for row in rows]
        if all(links[2:]) or links[0]:  # every row, or the header, names its report
            for link in filter(None, links):
                report = (path.parent / link.group(1)).resolve()
                head = "\n".join(report.read_text(encoding="utf-8").splitlines()[:10])
                if not (NAMED_CPU.search(head) and DATE.search(head)):
                    failures.append(f"line {number}: {report.name} names no CPU or no date at its head")
        else:
            told = " ".join([caption, rows[0]])
            for what, pattern in [("CPU (vendor, family and model)", NAMED_CPU),
                                  ("compiler or runtime", TOOLCHAIN), ("date", DATE)]:
                if not pattern.search(told):
                    failures.append(f"line {number}: the table above names no {what}")
        print(f"checked {page}:{number}: a table of figures")
    for failure in failures:
        print(f"FAIL {page}: {failure}")
    return len(failures)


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
    failures, mode = 0, "--reports"
    for argument in sys.argv[1:]:
        if argument in ("--reports", "--sources", "--names"):
            mode = argument
            continue
        failures += check_sources(argument, tables=mode != "--names")
        failures += check(argument) if mode == "--reports" else 0
    if failures:
        sys.exit("figures differ from their sources")
