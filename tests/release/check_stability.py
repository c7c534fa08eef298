#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Within a major version no hash value changes: every record of the frozen
vectors of the header's major version (tests/release/vectors-MAJOR.json) must
stand unchanged in tests/vectors/hash2-vectors.json, which may only gain
records and sections. A new major version starts by freezing its own file:
    check_stability.py --freeze SOURCE_DIR
"""
import json
import re
import sys
from pathlib import Path


def header_major(source: Path) -> int:
    text = (source / "include" / "hash2" / "hash2.h").read_text(encoding="ascii")
    return int(re.search(r"^#define HASH2_VERSION_MAJOR (\d+)$", text, re.M).group(1))


def canonical(record) -> str:
    return json.dumps(record, sort_keys=True)


def missing_records(frozen: dict, current: dict) -> list:
    """The frozen records, as "section: record", that the current file lacks."""
    lost = []
    for section, records in frozen.items():
        now = current.get(section)
        if not isinstance(records, list):
            if now != records:
                lost.append(f"{section}: {records!r} is now {now!r}")
            continue
        present = {canonical(r) for r in now} if isinstance(now, list) else set()
        lost += [f"{section}: {canonical(r)}" for r in records if canonical(r) not in present]
    return lost


def main(argv: list) -> int:
    freeze = argv[1:2] == ["--freeze"]
    source = Path(argv[-1])
    major = header_major(source)
    vectors = source / "tests" / "vectors" / "hash2-vectors.json"
    frozen_file = source / "tests" / "release" / f"vectors-{major}.json"
    current = json.loads(vectors.read_text(encoding="ascii"))
    if freeze:
        frozen_file.write_text(vectors.read_text(encoding="ascii"), encoding="ascii")
        print(f"froze {vectors} as {frozen_file}")
        return 0
    if not frozen_file.exists():
        print(f"major version {major} has no frozen vectors: {frozen_file} is missing "
              f"(a new major version freezes them: {argv[0]} --freeze {source})")
        return 1
    lost = missing_records(json.loads(frozen_file.read_text(encoding="ascii")), current)
    if lost:
        print(f"{len(lost)} frozen values of major version {major} changed or were removed "
              f"from {vectors}; within a major version they never change:")
        print("\n".join(lost[:20]))
        return 1
    print(f"every frozen value of major version {major} is unchanged")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
