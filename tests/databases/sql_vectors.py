# SPDX-License-Identifier: MIT
"""The SQL cases of the conformance vectors: the cross-engine table's rows
and what the rules give them (row hashes, buckets, the table checksum).

    sql_vectors.py > tests/vectors/sql-vectors.json

writes the file from the Python module's one-key calls; the cross-engine test
checks the file against them and every engine against the file."""

import datetime
import json
import math
import sys
import uuid

import numpy as np

import hash2.pandas as h2pd

import cross_table
import sql_reference as ref

BUCKETS = 7


def value_json(value):
    """A value as a tagged string: JSON has no bytes, times or NaN."""
    if value is None:
        return None
    if isinstance(value, bool):
        return ["bool", str(value).lower()]
    if isinstance(value, int):
        return ["int", str(value)]
    if isinstance(value, float):
        return ["float", "nan" if math.isnan(value) else value.hex()]
    if isinstance(value, str):
        return ["text", value]
    if isinstance(value, bytes):
        return ["bytes", value.hex()]
    if isinstance(value, datetime.datetime):
        return ["timestamptz" if value.tzinfo else "timestamp", value.isoformat()]
    if isinstance(value, datetime.date):
        return ["date", value.isoformat()]
    if isinstance(value, uuid.UUID):
        return ["uuid", str(value)]
    raise TypeError(type(value).__name__)


def vectors():
    keys = [cross_table.row_keys(row) for row in cross_table.ROWS]
    row64 = np.array([ref.row64(k) for k in keys], dtype=np.uint64)
    return {
        "about": "The cross-engine table (tests/databases/cross_table.py): its columns "
                 "(name, PostgreSQL type, SQLite storage class), rows, and per row the "
                 "64-bit and 128-bit row hashes (hex) and the buckets of the 64-bit one; "
                 "then the table checksum (hex, first word first).",
        "columns": [list(c) for c in cross_table.COLUMNS],
        "rows": [[value_json(v) for v in row] for row in cross_table.ROWS],
        "row64": [f"{int(h):016x}" for h in row64],
        "row128": [ref.row128_digest(k).hex() for k in keys],
        "buckets": BUCKETS,
        "partition": [int(b) for b in h2pd.partition(row64, BUCKETS)],
        "jump": [int(b) for b in h2pd.jump(row64, BUCKETS)],
        "checksum": ref.checksum_digest(keys).hex(),
    }


def text():
    return json.dumps(vectors(), indent=1, ensure_ascii=False) + "\n"


if __name__ == "__main__":
    sys.stdout.write(text())
