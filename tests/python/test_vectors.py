# SPDX-License-Identifier: MIT
"""The conformance vectors every binding checks (tests/vectors at the top of
the source tree), through the one-shot functions, Stream at the cuts, and the
batch calls in their layouts."""

import array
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
    longest = max(c["length"] for c in cases["one_shot"] + cases["stream"])  # batch keys lie within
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


def batch_layouts(keys, view):
    """The case's keys in each layout the batch calls take: (name, keys, valid)."""
    slices = [None if k is None else view[k["offset"]:k["offset"] + k["length"]] for k in keys]
    valid = bytes(k is not None for k in keys)
    yield "list of memoryviews and None", slices, None
    yield "tuple of bytes, valid=", tuple(b"" if s is None else bytes(s) for s in slices), valid
    widths = {k["length"] for k in keys if k is not None}
    try:
        import numpy
    except ImportError:
        return
    objects = numpy.empty(len(keys), dtype=object)
    objects[:] = [None if s is None else bytes(s) for s in slices]
    yield "object array", objects, None
    if len(widths) == 1:  # every present key one width: a raw fixed-width array
        width = widths.pop()
        fixed = b"".join(bytes(width) if s is None else bytes(s) for s in slices)
        fixed_keys = numpy.frombuffer(fixed, dtype=f"V{width}") if width else numpy.zeros(
            len(keys), dtype="V0")
        yield "V array, valid=", fixed_keys, valid


def test_batches(vectors):
    cases, data = vectors
    view = memoryview(data)
    for case in cases["batch"]:
        seed = int(case["seed"], 16) if case["seed"] is not None else array.array(
            "Q", [int(s, 16) for s in case["seeds"]])
        want64 = [int(h, 16) for h in case["h64"]]
        want128 = [w for h in case["h128"] for w in (int(h[:16], 16), int(h[16:], 16))]
        for name, keys, valid in batch_layouts(case["keys"], view):
            got64 = hash2.atonce64_many(keys, seed, valid=valid)
            assert list(got64) == want64, (case["name"], name)
            out = array.array("Q", bytes(16 * len(keys)))
            assert hash2.atonce128_many(keys, seed, valid=valid, out=out) is out
            assert out.tolist() == want128, (case["name"], name)


def test_rows(vectors):
    """A row's hash, column by column: each key seeded by the row's hash so
    far (the 64-bit results written over the seeds); the 128-bit form chains
    each word on its own."""
    cases, data = vectors
    view = memoryview(data)
    for case in cases["rows"]:
        count = len(case["h64"])
        h = array.array("Q", [int(case["seed"], 16)] * count)
        first, second = array.array("Q", h), array.array("Q", h)
        pairs = array.array("Q", bytes(16 * count))
        for column in case["columns"]:
            keys = [None if k is None else view[k["offset"]:k["offset"] + k["length"]]
                    for k in column]
            assert hash2.atonce64_many(keys, h, out=h) is h
            first = hash2.atonce128_many(keys, first, out=pairs)[0::2]
            second = hash2.atonce128_many(keys, second, out=pairs)[1::2]
        assert [f"{x:016x}" for x in h] == case["h64"], case["name"]
        assert [f"{a:016x}{b:016x}" for a, b in zip(first, second)] == case["h128"], case["name"]
