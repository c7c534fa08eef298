#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The database extensions' speed beside the engines' own functions, on one
table of ROWS rows of a bigint and an 8 to 32 character ASCII text, in one
run; prints the figures (the fastest of a few rounds each), judges nothing.

PostgreSQL (through the libpq environment, e.g. inside
databases/run_with_server.sh): the 64-bit hash of the text column against
md5(col), hashtextextended(col, 0) and sha256(col::bytea), serial; the row
hash against md5(t::text), serial; the checksum aggregate with 1 and 4
parallel workers (the leader not participating). Each query filters on the
function's result, so that it is computed once per row and nothing else is
kept; the bare scan (id = -1) is shown for the cost of reading the rows.
SQLite (in memory): the hash of the text column against hex(col), a floor,
and a Python function registered with create_function.

usage: databases/run_with_server.sh STAGE /usr/bin/python3 bench/database_bench.py \\
           SQLITE_EXTENSION [ROWS]      (default 10000000; hash2 importable)
"""
import os
import platform
import sqlite3
import sys
import time

import psycopg2

import hash2

ROUNDS = 3


def fastest(run):
    best = float("inf")
    for _ in range(ROUNDS):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def cpu_name():
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as info:
            fields = dict(map(str.strip, line.split(":", 1)) for line in info if ":" in line)
        return ", ".join(f"{k} {fields[k]}" for k in ("vendor_id", "cpu family", "model", "model name"))
    except OSError:
        return platform.processor()


def table(rows, name, ratios):
    base = rows[0][1]
    print(f"\n| {name} | s | rows/s | {ratios} |\n|---|---:|---:|---:|")
    for label, seconds in rows:
        print(f"| {label} | {seconds:.3f} | {count / seconds / 1e6:.1f} M | {base / seconds:.2f} |")


def postgresql():
    db = psycopg2.connect("")
    db.autocommit = True
    cursor = db.cursor()
    cursor.execute("SELECT version()")
    print(f"PostgreSQL: {cursor.fetchone()[0]}")
    cursor.execute("CREATE EXTENSION IF NOT EXISTS hash2")
    cursor.execute("DROP TABLE IF EXISTS bench")
    cursor.execute("CREATE TABLE bench (id bigint, name text)")
    cursor.execute("INSERT INTO bench SELECT i, substr(md5(i::text) || md5((i + 1)::text), 1, 8 + i %% 25) "
                   "FROM generate_series(1, %s) i", (count,))
    cursor.execute("VACUUM ANALYZE bench")
    for setting in ("parallel_setup_cost = 0", "parallel_tuple_cost = 0", "min_parallel_table_scan_size = 0",
                    "parallel_leader_participation = off", "max_parallel_workers = 8", "jit = off"):
        cursor.execute(f"SET {setting}")

    def query(sql, workers=0):
        def run():
            cursor.execute(f"SET max_parallel_workers_per_gather = {workers}")
            cursor.execute(sql)
            cursor.fetchall()
        return run

    query("SELECT count(*) FROM bench")()  # the table into the caches
    scan = fastest(query("SELECT count(*) FROM bench WHERE id = -1"))
    text = [
        ("`hash2_atonce64(name)`", "hash2_atonce64(name) = 0"),
        ("`hashtextextended(name, 0)`", "hashtextextended(name, 0) = 0"),
        ("`md5(name)`", "md5(name) = ''"),
        ("`sha256(name::bytea)`", "sha256(name::bytea) = ''"),
    ]
    text_times = [(label, fastest(query(f"SELECT count(*) FROM bench WHERE {where}"))) for label, where in text]
    text_times.append(("(the scan alone: `id = -1`)", scan))
    table(text_times, "text column, serial", "`hash2_atonce64` / this")
    rows = [
        ("`hash2_row64(b)`", fastest(query("SELECT count(*) FROM bench b WHERE hash2_row64(b) = 0"))),
        ("`hash2_row64(id, name)`", fastest(query("SELECT count(*) FROM bench WHERE hash2_row64(id, name) = 0"))),
        ("`hash2_row128(b)`", fastest(query(
            "SELECT count(*) FROM bench b WHERE hash2_row128(b) = '00000000-0000-0000-0000-000000000000'"))),
        ("`md5(b::text)`", fastest(query("SELECT count(*) FROM bench b WHERE md5(b::text) = ''"))),
    ]
    table(rows, "row, serial", "`hash2_row64` / this")
    checksums = [(f"`hash2_checksum(b)`, {w} worker{'s' if w > 1 else ''}",
                  fastest(query("SELECT hash2_checksum(b) FROM bench b", workers=w))) for w in (1, 4)]
    table(checksums, "checksum aggregate", "1 worker / this")
    cursor.execute("DROP TABLE bench")
    db.close()


def sqlite(extension):
    print(f"\nSQLite {sqlite3.sqlite_version}, in memory")
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(extension)
    db.execute("CREATE TABLE bench (id INTEGER, name TEXT)")
    db.execute("""WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)
                  INSERT INTO bench SELECT i, substr(lower(hex(randomblob(16))), 1, 8 + i % 25) FROM n""",
               (count,))
    db.create_function("py_hash", 1, lambda s: hash2.atonce64(s.encode()) >> 1, deterministic=True)

    def query(where):
        return lambda: db.execute(f"SELECT count(*) FROM bench WHERE {where}").fetchall()

    times = [
        ("`hash2_atonce64(name)`", fastest(query("hash2_atonce64(name) = 0"))),
        ("`hex(name)`", fastest(query("hex(name) = ''"))),
        ("Python `create_function` (`hash2.atonce64`)", fastest(query("py_hash(name) = 0"))),
        ("`length(name)`, the cheapest built-in call", fastest(query("length(name) = -1"))),
        ("(the scan alone: `id = -1`)", fastest(query("id = -1"))),
    ]
    table(times, "text column", "`hash2_atonce64` / this")
    db.close()


if __name__ == "__main__":
    extension = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10_000_000
    print(f"{count} rows; CPU: {cpu_name()}; {os.cpu_count()} logical CPUs; "
          f"load average {os.getloadavg()[0]:.1f}; Python {platform.python_version()}; "
          f"{time.strftime('%Y-%m-%d')}")
    postgresql()
    sqlite(extension)
    print(f"\nload average at the end {os.getloadavg()[0]:.1f}")
