# SPDX-License-Identifier: MIT
"""Batch calls as a typed program writes them: python/check_package.sh runs
mypy --strict on this file against the stubs, and pytest runs it."""
import array
from typing import List, Optional, Union

import hash2


def column_hashes(keys: List[Optional[Union[bytes, str]]], seed: int = 0) -> "array.array[int]":
    out = array.array("Q", bytes(8 * len(keys)))
    return hash2.atonce64_many(keys, seed, out=out)


def row_hashes(columns: List[List[Optional[bytes]]], rows: int) -> "array.array[int]":
    hashes = array.array("Q", bytes(8 * rows))
    for column in columns:
        hashes = hash2.atonce64_many(column, hashes, out=hashes)
    return hashes


def test_typed_calls() -> None:
    missing = hash2.atonce64(b"", ~3 & 0xFFFFFFFFFFFFFFFF)  # the empty key under ~seed
    assert column_hashes([b"a", "a", None], 3).tolist() == [hash2.atonce64(b"a", 3)] * 2 + [missing]
    assert row_hashes([[b"x", None], [b"y", b"z"]], 2).tolist() == [
        hash2.atonce64(b"y", hash2.atonce64(b"x")),
        hash2.atonce64(b"z", hash2.atonce64(b"", 0xFFFFFFFFFFFFFFFF))]
    pairs = hash2.atonce128_many((b"abc", memoryview(b"de")), valid=b"\x01\x00")
    assert len(pairs) in (2, 4)  # NumPy (2, 2) or array('Q') of 4 words
