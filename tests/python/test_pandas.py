# SPDX-License-Identifier: MIT
"""hash2.pandas: the keys of each dtype against the one-key and batch calls,
the row formulas computed by hand, the refusals, partition and jump."""

import json
import math
import struct
import subprocess
import sys

import pytest

import hash2
from test_vectors import VECTORS, input_bytes

try:
    import numpy as np
    import pandas as pd

    import hash2.pandas as h2pd
except ImportError:
    pd = None

needs_pandas = pytest.mark.skipif(pd is None, reason="pandas is not installed (Debian: python3-pandas)")
WORD = (1 << 64) - 1


def test_pandas_is_imported_only_by_hash2_pandas():
    # pandas made unimportable, whether or not this machine has it.
    script = """
import sys
class NoPandas:
    def find_spec(self, name, path=None, target=None):
        if name == "pandas" or name.startswith("pandas."):
            raise ImportError("No module named 'pandas'")
sys.meta_path.insert(0, NoPandas())
import hash2
assert "pandas" not in sys.modules and hash2.atonce64(b"hello") == 0x2A5F2ABD74DF73B4
try:
    import hash2.pandas
except ImportError as error:
    print(error)
else:
    raise SystemExit("hash2.pandas imported without pandas")
"""
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert "hash2.pandas needs pandas" in result.stdout and "python3-pandas" in result.stdout


def i64(v):
    return struct.pack("<q", v)


def u64(v):
    return struct.pack("<Q", v)


def f64(v):
    return struct.pack("<d", v)


def one_key_64(key, seed):
    """A key's hash; a missing key (None) is the empty key under ~seed."""
    return hash2.atonce64(b"", seed ^ WORD) if key is None else hash2.atonce64(key, seed)


def one_key_128(key, seed):
    h = hash2.atonce128(b"", seed ^ WORD) if key is None else hash2.atonce128(key, seed)
    return h >> 64, h & WORD


def dtype_table():
    """(label, Series, the key bytes of each value, None where missing)."""
    ns = 1_600_000_000_123_456_789
    words = [i64(0), i64(1), i64(127)]
    table = [(f"{dtype} by value", pd.Series([0, 1, 127], dtype=dtype), words)
             for dtype in ("int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64",
                           "Int8", "UInt32", "Int64", "object")]
    table += [
        ("int64 sign-extended", pd.Series([-1, -(2**63), 2**63 - 1]), [i64(-1), i64(-(2**63)), i64(2**63 - 1)]),
        ("int8 sign-extended", pd.Series([-1, -128], dtype="int8"), [i64(-1), i64(-128)]),
        ("uint64 above 2**63", pd.Series([2**64 - 1, 2**63], dtype="uint64"), [u64(2**64 - 1), u64(2**63)]),
        ("object ints of both signs", pd.Series([-1, 2**64 - 1], dtype=object), [i64(-1), u64(2**64 - 1)]),
        ("bool as 0 and 1", pd.Series([True, False]), [i64(1), i64(0)]),
        ("boolean with NA", pd.Series([True, None], dtype="boolean"), [i64(1), None]),
        ("Int64 with NA", pd.Series([5, None], dtype="Int64"), [i64(5), None]),
        ("object ints with None", pd.Series([5, None], dtype=object), [i64(5), None]),
        ("float64, -0.0 as 0.0", pd.Series([1.5, -0.0, 0.0, -2.25]), [f64(1.5), f64(0.0), f64(0.0), f64(-2.25)]),
        ("float32 widened", pd.Series([0.5, -0.0, np.inf], dtype="float32"), [f64(0.5), f64(0.0), f64(math.inf)]),
        ("every NaN missing",
         pd.Series(np.array([0x7FF8000000000000, 0xFFF8000000000001, 0x7FF0000000000001], np.uint64).view(np.float64)),
         [None, None, None]),
        ("Float64 with NA", pd.Series([0.25, None], dtype="Float64"), [f64(0.25), None]),
        ("object floats", pd.Series([0.25, -0.0, None], dtype=object), [f64(0.25), f64(0.0), None]),
        ("str as UTF-8", pd.Series(["", "a", "\u00e9\u20ac", None, math.nan]),
         [b"", b"a", "\u00e9\u20ac".encode(), None, None]),
        ("str, none missing", pd.Series(["a", "\u00e9"]), [b"a", "\u00e9".encode()]),
        ("string dtype", pd.Series(["a", None, "xyz"], dtype="string"), [b"a", None, b"xyz"]),
        ("bytes", pd.Series([b"a\x00b", b"", None]), [b"a\x00b", b"", None]),
        ("categorical of str by value",
         pd.Series(pd.Categorical(["b", "a", None, "b"], categories=["b", "a", "unused"])), [b"b", b"a", None, b"b"]),
        ("categorical of str, other codes",
         pd.Series(pd.Categorical(["b", "a", None, "b"], categories=["a", "b"])), [b"b", b"a", None, b"b"]),
        ("categorical of ints", pd.Series(pd.Categorical([3, 1, 3])), [i64(3), i64(1), i64(3)]),
        ("categorical, no categories", pd.Series(pd.Categorical([None, None])), [None, None]),
        ("datetime64 as ns", pd.Series(pd.to_datetime([ns, None])), [i64(ns), None]),
        ("zone-aware as UTC ns",
         pd.Series(pd.to_datetime([ns, ns]).tz_localize("UTC").tz_convert("Asia/Tokyo")), [i64(ns), i64(ns)]),
        ("object Timestamps", pd.Series([pd.Timestamp(ns), None], dtype=object), [i64(ns), None]),
        ("timedelta64 as ns", pd.Series(pd.to_timedelta([-5, None])), [i64(-5), None]),
        ("all missing object", pd.Series([None, math.nan], dtype=object), [None, None]),
        ("sparse by value", pd.Series(pd.arrays.SparseArray([0, 5, 0])), [i64(0), i64(5), i64(0)]),
    ]
    return table


@needs_pandas
class TestHashSeries:
    SEED = 0x0123456789ABCDEF

    def test_each_dtype_against_the_one_key_calls(self):
        for label, s, keys in dtype_table():
            got64 = h2pd.hash_series(s, self.SEED)
            assert got64.dtype == np.uint64 and got64.index.equals(s.index), label
            assert list(got64) == [one_key_64(k, self.SEED) for k in keys], label
            got128 = h2pd.hash_series(s, self.SEED, bits=128)
            assert list(got128.columns) == ["first", "second"], label
            assert list(zip(got128["first"], got128["second"])) == [one_key_128(k, self.SEED) for k in keys], label

    def test_against_the_batch_calls(self):
        s = pd.Series([7, None, -3], dtype="Int16", index=[10, 20, 30])
        keys = np.array([7, 0, -3], dtype=np.int64)
        valid = np.array([True, False, True])
        assert list(h2pd.hash_series(s, 9)) == list(hash2.atonce64_many(keys, 9, valid=valid))
        assert (h2pd.hash_series(s, 9, bits=128).to_numpy() == hash2.atonce128_many(keys, 9, valid=valid)).all()
        assert list(h2pd.hash_series(s).index) == [10, 20, 30]

    @pytest.mark.parametrize("s, dtype_text", [
        (lambda: pd.Series([1 + 2j]), "complex128"),
        (lambda: pd.Series(pd.interval_range(0, 2)), "interval"),
        (lambda: pd.Series(pd.period_range("2020-01", periods=2, freq="M")), "period"),
        (lambda: pd.Series([1, "a"]), "object"),
        (lambda: pd.Series([b"a", "a"]), "object"),
        (lambda: pd.Series([[1], [2]]), "object"),
        (lambda: pd.Series([2**64]), "object"),
        (lambda: pd.Series(pd.Categorical([1 + 1j])), "category"),
    ], ids=["complex", "interval", "period", "mixed", "str and bytes", "lists", "beyond 64 bits", "categorical"])
    def test_no_value_based_key_names_column_and_dtype(self, s, dtype_text):
        frame = pd.DataFrame({"ok": [0] * len(s()), "the column": s()})
        with pytest.raises(TypeError, match=rf"'the column' of dtype {dtype_text}.*cannot be hashed by value"):
            h2pd.hash_frame(frame)

    @pytest.mark.parametrize("call, error", [
        (lambda: h2pd.hash_series([1, 2]), TypeError),
        (lambda: h2pd.hash_series(pd.Series([1]), bits=32), ValueError),
        (lambda: h2pd.hash_series(pd.Series([1]), seed=-1), ValueError),
        (lambda: h2pd.hash_series(pd.Series([1]), seed=1.0), TypeError),
        (lambda: h2pd.hash_frame(pd.Series([1])), TypeError),
        (lambda: h2pd.hash_frame(pd.DataFrame([[1, 2]], columns=["a", "a"]), ["a"]), ValueError),
        (lambda: h2pd.hash_frame(pd.DataFrame({"a": [1]}), ["b"]), KeyError),
        (lambda: h2pd.hash_frame(pd.DataFrame({"a": [1]}), "a"), TypeError),
    ])
    def test_arguments(self, call, error):
        with pytest.raises(error):
            call()


@needs_pandas
class TestHashFrame:
    @staticmethod
    def frame():
        return pd.DataFrame({
            "n": pd.Series([1, None, 3, None], dtype="Int64"),
            "s": pd.Series(["x", "y", None, None]),
            "t": pd.Series([0.5, 0.5, -0.0, math.nan]),
        })

    KEYS = {"n": [i64(1), None, i64(3), None], "s": [b"x", b"y", None, None], "t": [f64(0.5), f64(0.5), f64(0.0), None]}

    def by_hand_64(self, columns, seed):
        rows = []
        for row in range(4):
            h = seed
            for c in columns:
                h = one_key_64(self.KEYS[c][row], h)
            rows.append(h)
        return rows

    def by_hand_128(self, columns, seed):
        rows = []
        for row in range(4):
            a = b = seed
            for c in columns:
                a, b = one_key_128(self.KEYS[c][row], a)[0], one_key_128(self.KEYS[c][row], b)[1]
            rows.append((a, b))
        return rows

    @pytest.mark.parametrize("columns", [None, ["t", "s", "n"], ["s"], []])
    @pytest.mark.parametrize("seed", [0, WORD])
    def test_row_formulas_by_hand(self, columns, seed):
        df = self.frame().set_axis(list("pqrs"))
        order = list(df.columns) if columns is None else columns
        got = h2pd.hash_frame(df, columns, seed)
        assert list(got) == self.by_hand_64(order, seed) and list(got.index) == list("pqrs")
        got128 = h2pd.hash_frame(df, columns, seed, bits=128)
        assert list(zip(got128["first"], got128["second"])) == self.by_hand_128(order, seed)

    @pytest.mark.parametrize("bits", [64, 128])
    def test_rows_that_differ_only_where_a_value_is_missing_hash_apart(self, bits):
        x = "555-0100"
        frames = [
            pd.DataFrame({"phone1": [x, None], "phone2": [None, x]}),
            pd.DataFrame({"a": [1, None, None], "b": [None, 1, None], "c": [None, None, 1]}, dtype="Int64"),
            # missing against a present empty string, and against zero
            pd.DataFrame({"s": [None, "", None, ""], "t": ["", None, None, ""]}),
            pd.DataFrame({"n": [None, 0], "m": [0, None]}, dtype="Int64"),
            pd.DataFrame({"n": pd.Series([None, 0], dtype="Int64")}),
        ]
        for df in frames:
            rows = h2pd.hash_frame(df, bits=bits)
            assert not rows.duplicated().any(), df
            assert (h2pd.hash_frame(df, seed=WORD, bits=bits) != rows).any(axis=None), df

    def test_the_dedup_recipe_keeps_rows_that_differ_in_where_a_value_is_missing(self):
        x = "555-0100"
        df = pd.DataFrame({"user": [1, 1], "phone1": [x, None], "phone2": [None, x]})
        wide = h2pd.hash_frame(df, bits=128)
        assert wide.duplicated().tolist() == [False, False]
        assert h2pd.partition(h2pd.hash_frame(df, ["user"]), 4).nunique() == 1  # one bucket

    def test_every_missing_marker_in_a_string_column_is_a_missing_key(self):
        markers = [None, math.nan, np.float64("nan"), np.float32("nan"), pd.NA]
        values = ["x", *markers, "\u00e9", ""]
        column = pd.Series(values, dtype=object)
        want = h2pd.hash_series(pd.Series(["x"] + [None] * len(markers) + ["\u00e9", ""]), 9)
        assert list(h2pd.hash_series(column, 9)) == list(want)
        assert list(h2pd.hash_series(column.astype("string"), 9)) == list(want)
        wide = h2pd.hash_series(column, 9, bits=128)
        assert len(set(zip(wide["first"], wide["second"]))) == 4  # x, missing, é and "" apart
        as_bytes = pd.Series([b"x", None, math.nan, b""], dtype=object)
        assert list(h2pd.hash_series(as_bytes)) == [one_key_64(k, 0) for k in (b"x", None, None, b"")]
        with pytest.raises(TypeError, match="column 'c'"):
            h2pd.hash_series(pd.Series(["x", None, 5], dtype=object, name="c"))

    def test_128_bit_rows_in_blocks_give_the_rows_formula(self, monkeypatch):
        rng = np.random.default_rng(42)
        df = pd.DataFrame({
            "i": pd.array(rng.integers(0, 5, 50), dtype="Int64"),
            "s": pd.Series(rng.choice(["a", "bb", None, "\u20ac"], 50), dtype=object),
            "f": rng.choice([0.5, np.nan, -0.0], 50),
        })
        df.loc[3, "i"] = pd.NA
        whole = h2pd.hash_frame(df, seed=11, bits=128)
        monkeypatch.setattr(h2pd, "_BLOCK", 7)
        assert whole.equals(h2pd.hash_frame(df, seed=11, bits=128))
        assert list(h2pd.hash_frame(df[["s"]], seed=11, bits=128)["first"]) == list(
            h2pd.hash_series(df["s"], 11, bits=128)["first"])
        for r in (0, 3, 17):
            a = b = 11
            for key in (None if pd.isna(df.i[r]) else i64(int(df.i[r])),
                        None if df.s[r] is None else df.s[r].encode(),
                        None if np.isnan(df.f[r]) else f64(df.f[r] + 0.0)):
                a, b = one_key_128(key, a)[0], one_key_128(key, b)[1]
            assert (whole["first"][r], whole["second"][r]) == (a, b)

    def test_one_column_row_is_the_series_hash(self):
        df = self.frame()
        assert h2pd.hash_frame(df, ["s"], 5).equals(h2pd.hash_series(df["s"], 5).rename(None))
        assert (h2pd.hash_frame(df, ["s"], 5, bits=128) == h2pd.hash_series(df["s"], 5, bits=128)).all().all()

    def test_no_rows(self):
        df = pd.DataFrame({"a": pd.Series([], dtype="int64"), "b": pd.Series([], dtype=object)})
        assert len(h2pd.hash_frame(df)) == 0 and h2pd.hash_frame(df).dtype == np.uint64
        assert h2pd.hash_frame(df, bits=128).shape == (0, 2)


@needs_pandas
def test_vector_rows():
    if not VECTORS.exists():
        pytest.skip(f"outside the source tree: no {VECTORS}")
    cases = json.loads(VECTORS.read_text())
    if "rows" not in cases:
        pytest.skip("the vectors file has no row cases yet")
    slices = [key for case in cases["rows"] for column in case["columns"] for key in column if key]
    data = input_bytes(max((k["offset"] + k["length"] for k in slices), default=0))
    for case in cases["rows"]:
        frame = pd.DataFrame({
            f"c{i}": pd.Series([None if k is None else data[k["offset"]:k["offset"] + k["length"]] for k in column],
                               dtype=object)
            for i, column in enumerate(case["columns"])
        })
        seed = int(case["seed"], 16)
        assert [f"{h:016x}" for h in h2pd.hash_frame(frame, seed=seed)] == case["h64"], case["name"]
        wide = h2pd.hash_frame(frame, seed=seed, bits=128)
        assert [f"{a:016x}{b:016x}" for a, b in zip(wide["first"], wide["second"])] == case["h128"], case["name"]


def jump_by_the_paper(key, n):
    """Lamping and Veach's listing, one key at a time."""
    b, j = -1, 0
    while j < n:
        b = j
        key = (key * 2862933555777941757 + 1) & WORD
        j = int((b + 1) * (float(1 << 31) / float((key >> 33) + 1)))
    return b


@needs_pandas
class TestBuckets:
    @pytest.fixture(scope="class")
    def hashes(self):
        return np.random.default_rng(35).integers(0, 2**64, size=200_000, dtype=np.uint64, endpoint=False)

    @pytest.mark.parametrize("n", [1, 3, 1000, 2**32 + 1, 2**63])
    def test_partition_is_multiply_high(self, hashes, n):
        sample = list(hashes[:2000]) + [0, 1, WORD, WORD - 1, 2**63]
        got = h2pd.partition(np.array(sample, dtype=np.uint64), n)
        assert got.dtype == np.int64
        assert [int(b) for b in got] == [(int(h) * n) >> 64 for h in sample]

    @pytest.mark.parametrize("n", [1, 2, 7, 1000, 2**31 - 1])
    def test_jump_is_the_papers_listing(self, hashes, n):
        sample = list(hashes[:300]) + [0, WORD]
        got = h2pd.jump(np.array(sample, dtype=np.uint64), n)
        assert [int(b) for b in got] == [jump_by_the_paper(int(h), n) for h in sample]

    @pytest.mark.parametrize("spread", [h2pd.partition, h2pd.jump] if pd is not None else [])
    @pytest.mark.parametrize("n", [3, 10, 37])
    def test_no_bucket_favoured(self, hashes, spread, n):
        counts = np.bincount(spread(hashes, n), minlength=n)
        assert len(counts) == n
        expected = len(hashes) / n
        # Each count within 5 standard deviations of the binomial's mean.
        assert np.abs(counts - expected).max() < 5 * math.sqrt(expected * (1 - 1 / n)), counts

    def test_jump_moves_only_into_the_new_bucket(self, hashes):
        for n in (1, 2, 9, 100):
            before, after = h2pd.jump(hashes, n), h2pd.jump(hashes, n + 1)
            moved = before != after
            assert (after[moved] == n).all()
            assert abs(moved.mean() - 1 / (n + 1)) < 0.01, n

    def test_out_is_filled_and_returned_and_may_be_the_hashes(self, hashes):
        # 200,000 hashes: 1.6 MB, past the size hashed with the GIL released.
        want_partition = h2pd.partition(hashes[:1000], 1000)
        assert [int(b) for b in want_partition[:50]] == [(int(h) * 1000) >> 64 for h in hashes[:50]]
        for spread in (h2pd.partition, h2pd.jump):
            want = spread(hashes, 1000)
            out = np.full(len(hashes), -7, dtype=np.int64)
            assert spread(hashes, 1000, out=out) is out and (out == want).all()
            words = hashes.copy()
            in_place = spread(words, 1000, out=words.view(np.int64))
            assert np.shares_memory(in_place, words) and (in_place == want).all()
            series = spread(pd.Series(hashes[:3], index=[4, 5, 6]), 1000, out=out[:3])
            assert list(series.index) == [4, 5, 6] and np.shares_memory(series.to_numpy(), out)
        assert (want_partition == h2pd.partition(hashes, 1000)[:1000]).all()

    @pytest.mark.parametrize("out, error, message", [
        (np.zeros(4, np.uint64), TypeError, "out must hold int64"),
        (np.zeros(3, np.int64), ValueError, "out holds 3 int64 for 4 hashes"),
        (np.zeros(8, np.int64)[::2], ValueError, "contiguous"),
        ("overlap", ValueError, "overlaps the hashes"),
    ])
    def test_a_wrong_out_is_refused(self, out, error, message):
        words = np.arange(5, dtype=np.uint64)
        out = words[1:].view(np.int64) if isinstance(out, str) else out
        for spread in (h2pd.partition, h2pd.jump):
            with pytest.raises(error, match=message):
                spread(words[:4], 10, out=out)

    def test_a_list_of_python_ints_takes_every_64_bit_word(self):
        listed = [0, 2**63, WORD, 5]  # NumPy alone infers float64 for these
        got = h2pd.partition(listed, 1000)
        assert [int(b) for b in got] == [(h * 1000) >> 64 for h in listed]
        assert [int(b) for b in h2pd.jump(listed, 7)] == [jump_by_the_paper(h, 7) for h in listed]
        assert list(h2pd.partition([-1], 4)) == [3]  # a signed word, as int64 arrays are taken
        assert len(h2pd.jump([], 3)) == 0 and len(h2pd.partition(np.zeros(0, np.uint64), 3)) == 0
        with pytest.raises(ValueError, match=r"in 0 \.\. 2\*\*64 - 1"):
            h2pd.partition([2**64], 4)
        with pytest.raises(TypeError, match="not float"):
            h2pd.partition([1.0, 2**63], 4)

    def test_series_in_series_out(self):
        h = h2pd.hash_series(pd.Series(["a", "b", "c"], index=[5, 6, 7]))
        for spread in (h2pd.partition, h2pd.jump):
            got = spread(h, 4)
            assert isinstance(got, pd.Series) and list(got.index) == [5, 6, 7]
            assert list(got) == list(spread(h.to_numpy(), 4))

    @pytest.mark.parametrize("call, error", [
        (lambda: h2pd.partition(np.zeros(2, np.uint64), 0), ValueError),
        (lambda: h2pd.partition(np.zeros(2, np.uint64), 2**63 + 1), ValueError),
        (lambda: h2pd.jump(np.zeros(2, np.uint64), 2**31), ValueError),
        (lambda: h2pd.jump(np.zeros(2, np.uint64), 2.0), TypeError),
        (lambda: h2pd.partition(np.zeros(2, np.float64), 2), TypeError),
        (lambda: h2pd.partition(np.zeros((2, 2), np.uint64), 2), ValueError),
        (lambda: h2pd.partition(pd.DataFrame({"first": [1]}), 2), TypeError),
    ])
    def test_arguments(self, call, error):
        with pytest.raises(error):
            call()
