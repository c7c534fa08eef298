# SPDX-License-Identifier: MIT
"""The SQLite extension, loaded by Python's sqlite3 and by the sqlite3 shell,
against the Python module's one-key calls and hash2.pandas' buckets.

HASH2_SQLITE_EXTENSION names the built extension, HASH2_SQLITE3 the shell."""

import os
import sqlite3
import struct
import subprocess

import pytest

import hash2
import hash2.pandas as h2pd

import sql_reference as ref

EXTENSION = os.environ["HASH2_SQLITE_EXTENSION"]


@pytest.fixture
def db():
    connection = sqlite3.connect(":memory:")
    connection.enable_load_extension(True)
    connection.load_extension(EXTENSION)
    connection.enable_load_extension(False)
    yield connection
    connection.close()


def one(db, sql, *args):
    return db.execute(sql, args).fetchone()[0]


# A value of each storage class and the key the rules give it.
KEYED = [
    (0, struct.pack("<q", 0)),
    (-1, struct.pack("<q", -1)),
    (2**63 - 1, struct.pack("<q", 2**63 - 1)),
    (1.5, struct.pack("<d", 1.5)),
    (-0.0, struct.pack("<d", 0.0)),
    ("", b""),
    ("Zürich", "Zürich".encode()),
    (b"", b""),
    (b"\x00\xff", b"\x00\xff"),
]


@pytest.mark.parametrize("value, key", KEYED)
def test_one_key_by_storage_class(db, value, key):
    seed = 0x9E3779B97F4A7C15
    assert one(db, "SELECT hash2_atonce64(?)", value) == ref.signed(hash2.atonce64(key))
    assert one(db, "SELECT hash2_atonce64(?, ?)", value, ref.signed(seed)) == ref.signed(
        hash2.atonce64(key, seed))
    assert one(db, "SELECT hash2_atonce128(?)", value) == hash2.atonce128_digest(key)
    assert one(db, "SELECT hash2_atonce128(?, ?)", value, ref.signed(seed)) == hash2.atonce128_digest(
        key, seed)


def test_null_key_is_null_and_a_missing_column(db):
    assert one(db, "SELECT hash2_atonce64(NULL)") is None
    assert one(db, "SELECT hash2_atonce128(NULL)") is None
    assert one(db, "SELECT hash2_row64(NULL)") == ref.signed(hash2.atonce64(b"", ref.WORD))
    assert one(db, "SELECT hash2_row128(NULL)") == ref.row128_digest([None])


ROWS = [
    (17, "Oslo"),
    (42, None),
    (None, None, None),
    (1.5, b"\x00", "é", -3),
    (None, 7),
]


@pytest.mark.parametrize("row", ROWS)
def test_row_hashes_follow_the_formulas(db, row):
    marks = ", ".join("?" * len(row))
    keys = [ref.sqlite_key(v) for v in row]
    assert one(db, f"SELECT hash2_row64({marks})", *row) == ref.signed(ref.row64(keys))
    assert one(db, f"SELECT hash2_row128({marks})", *row) == ref.row128_digest(keys)


def test_the_documented_row(db):
    assert one(db, "SELECT hash2_row64(17, 'Oslo')") == ref.signed(0x17FDA1499D91764A)


@pytest.mark.parametrize("n", [1, 2, 3, 10, 1000, 2**31 - 1])
def test_buckets_are_hash2_pandas_buckets(db, n):
    hashes = [0, 1, 2**63, 2**64 - 1, hash2.atonce64(b"hello"), 0x17FDA1499D91764A]
    for h in hashes:
        assert one(db, "SELECT hash2_partition(?, ?)", ref.signed(h), n) == int(h2pd.partition([h], n)[0])
        assert one(db, "SELECT hash2_jump(?, ?)", ref.signed(h), n) == int(h2pd.jump([h], n)[0])
    assert one(db, "SELECT hash2_partition(-1, 9223372036854775807)") == 2**63 - 2


def test_checksum_is_of_the_multiset_of_rows(db):
    db.execute("CREATE TABLE t (a, b)")
    rows = [(1, "x"), (2, None), (None, b"\x01"), (1, "x")]
    db.executemany("INSERT INTO t VALUES (?, ?)", rows)

    def checksum(sql="SELECT hash2_checksum(a, b) FROM t"):
        return one(db, sql)

    whole = checksum()
    assert whole == ref.checksum_digest([[ref.sqlite_key(v) for v in r] for r in rows])
    assert checksum("SELECT hash2_checksum(a, b) FROM (SELECT * FROM t ORDER BY a DESC)") == whole
    assert checksum("SELECT hash2_checksum(a, b) FROM (SELECT DISTINCT * FROM t)") != whole
    db.execute("UPDATE t SET b = 'y' WHERE a = 2")
    assert checksum() != whole
    assert checksum("SELECT hash2_checksum(a, b) FROM t WHERE 0") == ref.checksum_digest([])


@pytest.mark.parametrize("sql, message", [
    ("SELECT hash2_row64()", "at least one value"),
    ("SELECT hash2_row128()", "at least one value"),
    ("SELECT hash2_checksum() FROM (SELECT 1)", "at least one value"),
    ("SELECT hash2_atonce64('a', 'seed')", "seed must be an INTEGER"),
    ("SELECT hash2_atonce64('a', 1.0)", "seed must be an INTEGER"),
    ("SELECT hash2_partition(1, 0)", "n from 1"),
    ("SELECT hash2_partition('1', 2)", "hash must be an INTEGER"),
    ("SELECT hash2_jump(1, 2147483648)", "n from 1 to 2147483647"),
    ("SELECT hash2_jump(1, 0)", "n from 1 to 2147483647"),
    ("SELECT hash2_atonce64(1, 2, 3)", "wrong number of arguments"),
])
def test_errors(db, sql, message):
    with pytest.raises(sqlite3.OperationalError, match=message):
        db.execute(sql).fetchall()


def test_deterministic_and_innocuous(db):
    db.execute("CREATE TABLE t (name TEXT)")
    # An index on an expression takes deterministic functions only.
    db.execute("CREATE INDEX t_hash ON t (hash2_atonce64(name))")
    # Without a trusted schema, a view may call innocuous functions only.
    db.execute("CREATE VIEW v AS SELECT hash2_row64(name) AS h, hash2_checksum(name) AS c FROM t")
    db.execute("INSERT INTO t VALUES ('a')")
    db.execute("PRAGMA trusted_schema = OFF")
    assert db.execute("SELECT h FROM v").fetchone()[0] == ref.signed(hash2.atonce64(b"a"))


def test_large_blob(db):
    blob = bytes(range(256)) * 40000
    assert one(db, "SELECT hash2_atonce64(?)", blob) == ref.signed(hash2.atonce64(blob))


def test_shell_loads_it():
    shell = subprocess.run(
        [os.environ["HASH2_SQLITE3"], ":memory:", f".load {EXTENSION}",
         "SELECT lower(hex(hash2_atonce128('abc'))), hash2_atonce64('hello');"],
        capture_output=True, text=True, check=True, stdin=subprocess.DEVNULL)
    assert shell.stdout.split() == [
        f"{hash2.atonce128_hexdigest(b'abc')}|{ref.signed(hash2.atonce64(b'hello'))}"]
