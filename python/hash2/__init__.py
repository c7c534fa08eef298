# SPDX-License-Identifier: MIT
"""A 64-bit and 128-bit non-cryptographic hash, one-shot and streaming.

Not for passwords, message authentication or tables an adversary fills.
"""
from ._hash2 import (
    DEFAULT_SEED_A,
    DEFAULT_SEED_B,
    Stream,
    __version__,
    atonce64,
    atonce64_digest,
    atonce64_hexdigest,
    atonce64_many,
    atonce128,
    atonce128_digest,
    atonce128_hexdigest,
    atonce128_many,
    library_version,
)

__all__ = [
    "DEFAULT_SEED_A",
    "DEFAULT_SEED_B",
    "Stream",
    "atonce64",
    "atonce64_digest",
    "atonce64_hexdigest",
    "atonce64_many",
    "atonce128",
    "atonce128_digest",
    "atonce128_hexdigest",
    "atonce128_many",
    "library_version",
]
