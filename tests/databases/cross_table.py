# SPDX-License-Identifier: MIT
"""One table of every key type, as PostgreSQL, SQLite and pandas hold it,
and the keys the rules give its values (tests/vectors/sql-vectors.json holds
the row hashes, buckets and checksum they make)."""

import datetime
import math
import struct
import uuid

import numpy as np

UTC = datetime.timezone.utc
NAN = float("nan")

# name, PostgreSQL type, SQLite type (the storage class its values take:
# NANOSECONDS holds INTEGER values, named so that a converter can read them
# back as times). The integer columns with NULLs hold values within 2**53,
# which pandas.read_sql reads back exactly (as float64, see
# docs/databases.md); n8, never NULL, holds the 64-bit extremes.
COLUMNS = [
    ("id", "integer", "INTEGER"),
    ("n8", "bigint", "INTEGER"),
    ("i2", "smallint", "INTEGER"),
    ("i8", "bigint", "INTEGER"),
    ("b", "boolean", "INTEGER"),
    ("r", "real", "REAL"),
    ("d", "double precision", "REAL"),
    ("t", "text", "TEXT"),
    ("y", "bytea", "BLOB"),
    ("ts", "timestamp", "NANOSECONDS"),
    ("tz", "timestamptz", "NANOSECONDS"),
    ("dt", "date", "NANOSECONDS"),
    ("u", "uuid", "BLOB"),
]
NAMES = [name for name, _, _ in COLUMNS]

ROWS = [
    (1, 2**63 - 1, 7, 2**53, True, 0.1, -0.0, "Zürich", b"",
     datetime.datetime(2024, 5, 1, 10, 0, 0, 123456), datetime.datetime(2024, 5, 1, 10, 0, tzinfo=UTC),
     datetime.date(2024, 5, 1), uuid.UUID("a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11")),
    (2, 0, None, None, None, None, None, None, None, None, None, None, None),
    (3, -2**63, -32768, -2**53, False, NAN, NAN, "", b"\x00\xff",
     datetime.datetime(1677, 9, 22), datetime.datetime(1969, 12, 31, 23, 59, 59, 999999, tzinfo=UTC),
     datetime.date(1970, 1, 1), uuid.UUID(int=0)),
    (4, -1, 0, 0, None, -0.0, 1e308, "日本語 🎉", bytes(range(256)), None,
     datetime.datetime(2262, 4, 10, tzinfo=UTC), None, None),
    (5, 2**62, None, -1, True, 2.5, -2.5, "ab\u00e9", b"ab", datetime.datetime(2000, 1, 1), None,
     datetime.date(2262, 4, 10), uuid.UUID(int=2**128 - 1)),
    (6, 1, 1, 1, False, 1.0, 1.0, "1", b"1", datetime.datetime(1970, 1, 1), None, None, None),
]

_EPOCH = datetime.datetime(1970, 1, 1)


def nanoseconds(value):
    """A time as nanoseconds since 1970 (a zone-aware one by its UTC
    instant, a date as its midnight)."""
    if isinstance(value, datetime.datetime):
        if value.tzinfo is not None:
            value = value.astimezone(UTC).replace(tzinfo=None)
    else:
        value = datetime.datetime.combine(value, datetime.time())
    delta = value - _EPOCH
    return (delta.days * 86400 + delta.seconds) * 10**9 + delta.microseconds * 1000


def float32(value):
    return float(np.float32(value))


def sqlite_value(name, value):
    """The value as the SQLite table stores it."""
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return None
    if name == "b":
        return int(value)
    if name == "r":
        return float32(value)
    if name in ("ts", "tz", "dt"):
        return nanoseconds(value)
    if name == "u":
        return value.bytes
    return value


def key(name, value):
    """The key the rules give a value of the column; None for a missing one."""
    value = sqlite_value(name, value)
    if value is None:
        return None
    if isinstance(value, int):
        return struct.pack("<Q", value & (2**64 - 1))
    if isinstance(value, float):
        return struct.pack("<d", value + 0.0)
    if isinstance(value, str):
        return value.encode()
    return bytes(value)


def row_keys(row):
    return [key(name, value) for name, value in zip(NAMES, row)]
