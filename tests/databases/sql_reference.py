# SPDX-License-Identifier: MIT
"""The row formulas and the table checksum written out over the Python
module's one-key calls, as the database extensions must compute them: a
missing key (None) is the empty key under the complement of the seed."""

import math
import struct

import hash2

WORD = (1 << 64) - 1


def signed(word):
    """The two's-complement reading of a 64-bit word, as SQL's bigint."""
    return word - (1 << 64) if word >= 1 << 63 else word


def sqlite_key(value):
    """The key of a value by SQLite's storage class; None where missing."""
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return None
    if isinstance(value, int):
        return struct.pack("<Q", value & WORD)
    if isinstance(value, float):
        return struct.pack("<d", value + 0.0)
    if isinstance(value, str):
        return value.encode()
    return bytes(value)


def row64(keys, seed=0):
    h = seed
    for key in keys:
        h = hash2.atonce64(key, h) if key is not None else hash2.atonce64(b"", ~h & WORD)
    return h


def row128(keys, seed=0):
    a = b = seed
    for key in keys:
        if key is None:
            key, a, b = b"", ~a & WORD, ~b & WORD
        a, b = hash2.atonce128(key, a) >> 64, hash2.atonce128(key, b) & WORD
    return a, b


def pair_digest(pair):
    return (pair[0] << 64 | pair[1]).to_bytes(16, "big")


def row128_digest(keys, seed=0):
    return pair_digest(row128(keys, seed))


def checksum(rows):
    """The table checksum of rows of keys: atonce128 of the row count and the
    sums (mod 2**64) of the rows' 128-bit hashes' words, as 24 little-endian
    bytes."""
    count = first = second = 0
    for keys in rows:
        a, b = row128(keys)
        count, first, second = count + 1, (first + a) & WORD, (second + b) & WORD
    value = hash2.atonce128(struct.pack("<QQQ", count, first, second))
    return value >> 64, value & WORD


def checksum_digest(rows):
    return pair_digest(checksum(rows))
