# SPDX-License-Identifier: MIT
"""The SQL blocks of docs/databases.md, run against the server
databases/run_with_server.sh starts: every statement must succeed, and a
statement followed by `-- VALUE` must give that value (its first column of
its first row, as psql prints it)."""

import pathlib
import re

import psycopg2
import pytest

PAGE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "databases.md"
DATABASE = "hash2_docs"
BLOCK = re.compile(r"^```sql\n(.*?)^```", re.S | re.M)
END = re.compile(r";\s*(?:--\s*(.*?))?\s*$")


def statements(block):
    """(statement, expected value or None) in the order the block shows them."""
    pending = []
    for line in block.splitlines():
        end = END.search(line)
        if end is None:
            pending.append(line)
            continue
        pending.append(line[:end.start()])
        yield "\n".join(pending), end.group(1)
        pending = []
    assert not "".join(pending).strip(), f"a statement without its semicolon: {pending}"


def shown(value):
    if isinstance(value, bool):
        return "t" if value else "f"
    return str(value)


@pytest.fixture(scope="module")
def admin():
    connection = psycopg2.connect(dbname="postgres")
    connection.autocommit = True
    yield connection
    connection.close()


BLOCKS = BLOCK.findall(PAGE.read_text(encoding="utf-8"))


def test_the_page_has_sql_blocks():
    assert len(BLOCKS) >= 2


@pytest.mark.parametrize("block", BLOCKS, ids=[f"block{i + 1}" for i in range(len(BLOCKS))])
def test_block(admin, block):
    with admin.cursor() as cursor:
        cursor.execute(f"DROP DATABASE IF EXISTS {DATABASE}")
        cursor.execute(f"CREATE DATABASE {DATABASE} ENCODING 'UTF8' TEMPLATE template0")
    connection = psycopg2.connect(dbname=DATABASE)
    connection.autocommit = True
    try:
        with connection.cursor() as cursor:
            cursor.execute("CREATE EXTENSION hash2")
            for statement, expected in statements(block):
                cursor.execute(statement)
                if expected is not None:
                    assert shown(cursor.fetchone()[0]) == expected, statement
    finally:
        connection.close()
        with admin.cursor() as cursor:
            cursor.execute(f"DROP DATABASE {DATABASE}")
