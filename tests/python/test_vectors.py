# SPDX-License-Identifier: MIT
"""The conformance vectors every binding checks (tests/vectors at the top of
the source tree), through the one-shot functions and Stream at the cuts."""

import json
import pathlib

import pytest

import hash2

VECTORS = pathlib.Path(__file__).resolve().parents[2] / "tests" / "vectors" / "hash2-vectors.json"


def input_bytes(n):
    """The first n bytes of x = x * 1664525 + 1013904223 mod 2^32 from x = 1."""
    out = bytearray(n)
    x = 1
    for i in range(n):
        x = (x * 1664525 + 1013904223) & 0xFFFFFFFF
        out[i] = x >> 24
    return bytes(out)


@pytest.fixture(scope="module")
def vectors():
    if not VECTORS.exists():
        pytest.skip(f"outside the source tree: no {VECTORS}")
    cases = json.loads(VECTORS.read_text())
    longest = max(c["length"] for c in cases["one_shot"] + cases["stream"])
    return cases, input_bytes(longest)


def test_one_shot(vectors):
    cases, data = vectors
    for case in cases["one_shot"]:
        piece = memoryview(data)[: case["length"]]
        seed = int(case["seed"], 16)
        assert hash2.atonce64_hexdigest(piece, seed) == case["h64"], case
        assert hash2.atonce128_hexdigest(piece, seed) == case["h128"], case
        assert hash2.atonce64(piece, seed=seed) == int(case["h64"], 16), case


def test_streamed_at_the_cuts(vectors):
    cases, data = vectors
    view = memoryview(data)
    for case in cases["stream"]:
        n = case["length"]
        whole = hash2.Stream(view[:n], seed_a=int(case["seed_a"], 16), seed_b=int(case["seed_b"], 16))
        pieces = hash2.Stream(seed_a=int(case["seed_a"], 16), seed_b=int(case["seed_b"], 16))
        at = 0
        for cut in case["cuts"] + [n]:
            pieces.update(view[at:cut])
            at = cut
        for s in (whole, pieces):
            assert s.hexdigest() == case["d64"], case
            assert s.hexdigest128() == case["d128"], case
