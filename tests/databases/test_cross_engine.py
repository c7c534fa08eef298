# SPDX-License-Identifier: MIT
"""One table of every key type, NULLs, -0.0, NaN, non-ASCII text and empty
strings and blobs, in PostgreSQL, in SQLite and in pandas (read back from
both with pandas.read_sql), and in Dask: the same row hashes, buckets and
table checksum from each, and the vectors file's.

Runs against the server databases/run_with_server.sh starts (the libpq
environment it sets), with HASH2_SQLITE_EXTENSION naming the SQLite
extension and hash2 importable."""

import json
import os
import pathlib
import sqlite3
import uuid

import dask.dataframe as dd
import numpy as np
import pandas as pd
import psycopg2
import psycopg2.extras
import pytest
import sqlalchemy
from distributed import Client, LocalCluster

import hash2
import hash2.pandas as h2pd

import cross_table
import sql_vectors

VECTORS = pathlib.Path(__file__).resolve().parents[1] / "vectors" / "sql-vectors.json"
EXPECTED = json.loads(VECTORS.read_text(encoding="utf-8"))
BUCKETS = EXPECTED["buckets"]
ROW_COUNT = len(cross_table.ROWS)
DATABASE = "hash2_cross_engine"
COLUMN_LIST = ", ".join(cross_table.NAMES)


def unsigned(words):
    return [int(w) & (2**64 - 1) for w in words]


def as_hex128(value):
    """A 128-bit result, whatever its form, as 32 hex digits."""
    if isinstance(value, (bytes, memoryview)):
        return bytes(value).hex()
    if isinstance(value, int):
        return f"{value:032x}"
    return uuid.UUID(str(value)).hex


def test_vectors_file_is_what_the_rules_give():
    assert VECTORS.read_text(encoding="utf-8") == sql_vectors.text()


def check_results(row64, row128, partition, jump, checksum):
    rows = range(ROW_COUNT)
    assert [f"{unsigned(row64)[i]:016x}" for i in rows] == [EXPECTED["row64"][i] for i in rows]
    assert [as_hex128(row128[i]) for i in rows] == [EXPECTED["row128"][i] for i in rows]
    assert [int(partition[i]) for i in rows] == [EXPECTED["partition"][i] for i in rows]
    assert [int(jump[i]) for i in rows] == [EXPECTED["jump"][i] for i in rows]
    assert as_hex128(checksum) == EXPECTED["checksum"]


def check_frame(frame):
    """hash2.pandas over a frame read back from an engine."""
    row64 = h2pd.hash_frame(frame, cross_table.NAMES)
    wide = h2pd.hash_frame(frame, cross_table.NAMES, bits=128)
    row128 = [int(a) << 64 | int(b) for a, b in zip(wide["first"], wide["second"])]
    check_results(row64.to_numpy(), row128, h2pd.partition(row64, BUCKETS).to_numpy(),
                  h2pd.jump(row64, BUCKETS).to_numpy(), h2pd.checksum(frame, cross_table.NAMES))


def with_bytes(frame, columns):
    """psycopg2 reads bytea as memoryview: the frame with bytes instead."""
    for column in columns:
        frame[column] = frame[column].map(lambda v: None if v is None else bytes(v))
    return frame


# --- SQLite ---------------------------------------------------------------

# SQLite's NANOSECONDS columns read back as times, as pandas reads them.
sqlite3.register_converter("NANOSECONDS", lambda text: np.datetime64(int(text), "ns"))


def integers(frame, columns):
    """pandas.read_sql reads an integer column with NULLs as float64: back to
    integers (exact within 2**53), whose keys are the integers'."""
    for column in columns:
        frame[column] = frame[column].astype("Int64")
    return frame


@pytest.fixture(scope="module")
def lite():
    connection = sqlite3.connect(":memory:", detect_types=sqlite3.PARSE_DECLTYPES)
    connection.enable_load_extension(True)
    connection.load_extension(os.environ["HASH2_SQLITE_EXTENSION"])
    columns = ", ".join(f"{name} {kind}" for name, _, kind in cross_table.COLUMNS)
    connection.execute(f"CREATE TABLE engines ({columns})")
    marks = ", ".join("?" * len(cross_table.NAMES))
    connection.executemany(f"INSERT INTO engines VALUES ({marks})", [
        [cross_table.sqlite_value(n, v) for n, v in zip(cross_table.NAMES, row)]
        for row in cross_table.ROWS])
    yield connection
    connection.close()


def test_sqlite(lite):
    rows = lite.execute(f"""
        SELECT hash2_row64({COLUMN_LIST}) AS h, hash2_row128({COLUMN_LIST}),
               hash2_partition(hash2_row64({COLUMN_LIST}), {BUCKETS}),
               hash2_jump(hash2_row64({COLUMN_LIST}), {BUCKETS})
        FROM engines ORDER BY id""").fetchall()
    (checksum,) = lite.execute(f"SELECT hash2_checksum({COLUMN_LIST}) FROM engines").fetchone()
    check_results(*zip(*rows), checksum)


def test_pandas_from_sqlite(lite):
    frame = pd.read_sql("SELECT * FROM engines ORDER BY id", lite)
    check_frame(integers(frame, ["i2", "i8", "b"]))


# --- PostgreSQL -----------------------------------------------------------

@pytest.fixture(scope="module")
def pg():
    admin = psycopg2.connect(dbname="postgres")
    admin.autocommit = True
    with admin.cursor() as cursor:
        cursor.execute(f"DROP DATABASE IF EXISTS {DATABASE}")
        cursor.execute(f"CREATE DATABASE {DATABASE} ENCODING 'UTF8' TEMPLATE template0")
    connection = psycopg2.connect(dbname=DATABASE)
    psycopg2.extras.register_uuid(conn_or_curs=connection)
    with connection, connection.cursor() as cursor:
        cursor.execute("CREATE EXTENSION hash2")
        cursor.execute("SET TimeZone = 'UTC'")
        columns = ", ".join(f"{name} {kind}" for name, kind, _ in cross_table.COLUMNS)
        cursor.execute(f"CREATE TABLE engines ({columns})")
        marks = ", ".join(["%s"] * len(cross_table.NAMES))
        cursor.executemany(f"INSERT INTO engines VALUES ({marks})", cross_table.ROWS)
    yield connection
    connection.close()
    with admin.cursor() as cursor:
        cursor.execute(f"DROP DATABASE {DATABASE}")
    admin.close()


def test_postgresql(pg):
    with pg.cursor() as cursor:
        cursor.execute(f"""
            SELECT hash2_row64(e), hash2_row128(e), hash2_partition(hash2_row64(e), {BUCKETS}),
                   hash2_jump(hash2_row64(e), {BUCKETS}), hash2_row64({COLUMN_LIST}) = hash2_row64(e)
            FROM engines e ORDER BY id""")
        rows = cursor.fetchall()
        cursor.execute("SELECT hash2_checksum(e) FROM engines e")
        (checksum,) = cursor.fetchone()
    assert all(r[4] for r in rows)
    check_results(*list(zip(*rows))[:4], checksum)


@pytest.fixture(scope="module")
def pg_frame(pg):
    # Through SQLAlchemy, which pandas reads from without a warning; its
    # psycopg2 dialect gives uuid as uuid.UUID.
    engine = sqlalchemy.create_engine(f"postgresql+psycopg2:///{DATABASE}",
                                      connect_args={"options": "-c TimeZone=UTC"})
    with engine.connect() as connection:
        frame = pd.read_sql(sqlalchemy.text("SELECT * FROM engines ORDER BY id"), connection)
    engine.dispose()
    # A real read back as float64 is widened from its shortest decimal:
    # float32 gives the stored value again.
    frame["r"] = frame["r"].astype(np.float32)
    return integers(with_bytes(frame, ["y"]), ["i2", "i8"])


def test_pandas_from_postgresql(pg_frame):
    check_frame(pg_frame)


def test_dask_on_the_frame(pg_frame):
    frame = dd.from_pandas(pg_frame, npartitions=3)
    # Loopback only (dashboard_address=None still serves one, on :8787, in
    # distributed 2022.12); two worker processes.
    with LocalCluster(n_workers=2, processes=True, threads_per_worker=1, host="127.0.0.1",
                      dashboard_address="127.0.0.1:0") as cluster, Client(cluster):
        row64 = frame.map_partitions(h2pd.hash_frame, cross_table.NAMES).compute()
        checksum = h2pd.checksum(frame, cross_table.NAMES)
    assert [f"{int(h):016x}" for h in row64] == EXPECTED["row64"]
    assert as_hex128(checksum) == EXPECTED["checksum"]
