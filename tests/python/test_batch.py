# SPDX-License-Identifier: MIT
"""hash2.atonce64_many and atonce128_many against the one-key calls, in
every layout the calls take."""
import array
import ctypes
import random
import sys

import pytest

import hash2

try:
    import numpy
except ImportError:  # the list and tuple paths need no NumPy
    numpy = None
needs_numpy = pytest.mark.skipif(numpy is None, reason="NumPy is not installed")

RANDOM = random.Random(2)
WORD = (1 << 64) - 1
DATA = RANDOM.randbytes(1 << 20)
SHORT = [DATA[i:i + n] for i, n in enumerate(range(301))]  # every length 0..300
LARGE = [DATA[:1000], DATA[5:4099], DATA[7:65543], DATA]
TEXT_POOL = "a\0é€𝄞Z"  # 1 to 4 bytes of UTF-8 and NUL


def as_text(key):
    return "".join(TEXT_POOL[b % len(TEXT_POOL)] for b in key)


def objects(keys):
    """An object array of the keys, every other one as str."""
    array_ = numpy.empty(len(keys), dtype=object)
    array_[:] = [as_text(k) if i % 2 else k for i, k in enumerate(keys)]
    return array_


def s_array(keys):
    return numpy.array(keys, dtype=f"S{max(map(len, keys), default=1) or 1}")


# (name, keys as the call takes them, the bytes the one-key call hashes for key i)
LAYOUTS = [
    ("list of bytes", lambda keys: list(keys), lambda key: key),
    ("tuple of bytearray and memoryview",
     lambda keys: tuple(bytearray(k) if i % 2 else memoryview(k) for i, k in enumerate(keys)),
     lambda key: key),
    ("list of str", lambda keys: [as_text(k) for k in keys], lambda key: as_text(key).encode()),
]
if numpy is not None:
    LAYOUTS += [
        ("object array", lambda keys: objects(keys), None),  # str and bytes: see layout_bytes
        ("object array, every other key", lambda keys: numpy.repeat(objects(keys), 2)[::2], None),
        ("S array", s_array, lambda key: key.rstrip(b"\0")),
        ("S array, every other key", lambda keys: numpy.repeat(s_array(keys), 2)[::2],
         lambda key: key.rstrip(b"\0")),
        ("U array", lambda keys: numpy.array([as_text(k) for k in keys] or [""])[:len(keys)],
         lambda key: as_text(key).rstrip("\0").encode()),
        ("big-endian U array",
         lambda keys: numpy.array([as_text(k) for k in keys] or [""], dtype=">U")[:len(keys)],
         lambda key: as_text(key).rstrip("\0").encode()),
    ]


def layout_bytes(name, expected, keys):
    if expected is not None:
        return [expected(k) for k in keys]
    return [as_text(k).encode() if i % 2 else k for i, k in enumerate(keys)]  # object arrays


def one_key_64(keys, seeds):
    return [hash2.atonce64(k, s) for k, s in zip(keys, seeds)]


def one_key_128(keys, seeds):
    return [divmod(hash2.atonce128(k, s), 1 << 64) for k, s in zip(keys, seeds)]


def pairs(result):
    """A 128-bit result as (first, second) per key: NumPy's (count, 2) or array('Q')'s words."""
    if isinstance(result, array.array):
        return list(zip(result[0::2], result[1::2]))
    assert result.shape == (len(result), 2) and result.dtype == numpy.uint64
    return [tuple(pair) for pair in result.tolist()]


@pytest.mark.parametrize("name, make, expected", LAYOUTS, ids=[layout[0] for layout in LAYOUTS])
@pytest.mark.parametrize("keys", [SHORT, LARGE, []], ids=["lengths 0-300", "large", "empty"])
def test_every_layout_gives_the_one_key_values(name, make, expected, keys):
    batch = make(keys)
    hashed = layout_bytes(name, expected, keys)
    seeds = [RANDOM.getrandbits(64) for _ in keys]
    assert hash2.atonce64_many(batch).tolist() == one_key_64(hashed, [0] * len(keys))
    assert hash2.atonce64_many(batch, 7).tolist() == one_key_64(hashed, [7] * len(keys))
    per_key = array.array("Q", seeds) if numpy is None else numpy.array(seeds, dtype=numpy.uint64)
    assert hash2.atonce64_many(batch, per_key).tolist() == one_key_64(hashed, seeds)
    assert hash2.atonce64_many(batch, array.array("Q", seeds)).tolist() == one_key_64(hashed, seeds)
    assert pairs(hash2.atonce128_many(batch, per_key)) == one_key_128(hashed, seeds)


# Each element's bytes, little-endian whatever the dtype's byte order or the host's.
NUMERIC = ["i1", "u1", "?", "<i2", ">u2", ">i4", "<u4", "<i8", ">i8", ">u8", "<f2", ">f4",
           "<f8", ">f8", "<c8", ">c16", "<M8[ns]", ">M8[s]", ">m8[us]", "V5"]


@needs_numpy
@pytest.mark.parametrize("dtype", NUMERIC)
def test_numeric_arrays_hash_each_elements_little_endian_bytes(dtype):
    raw = numpy.frombuffer(DATA[:numpy.dtype(dtype).itemsize * 300], dtype=dtype)
    if dtype == "?":
        raw = raw.view("u1") & 1 == 1  # a bool's byte is 0 or 1
    little = raw.dtype.newbyteorder("<")
    views = {"contiguous": raw, "strided": raw[::3], "reversed": raw[::-1],
             "column of a matrix": raw[:298].reshape(149, 2)[:, 1]}
    for name, keys in views.items():
        element_bytes = [numpy.array([x], dtype=little).tobytes() for x in keys]
        assert hash2.atonce64_many(keys, 3).tolist() == one_key_64(
            element_bytes, [3] * len(keys)), name
        assert [tuple(p) for p in hash2.atonce128_many(keys).tolist()] == one_key_128(
            element_bytes, [0] * len(keys)), name


@needs_numpy
def test_an_array_of_1_mib_and_more_gives_the_same_values():
    keys = numpy.frombuffer(DATA, dtype="S16")  # hashed with the GIL released
    assert hash2.atonce64_many(keys).tolist() == [hash2.atonce64(k) for k in keys.tolist()]


@pytest.mark.parametrize("make", [
    lambda keys, valid: (keys, bytes(valid)),
    lambda keys, valid: ([k if v else None for k, v in zip(keys, valid)], None),
    lambda keys, valid: ([k if v else None for k, v in zip(keys, valid)], bytes([1] * len(keys))),
    lambda keys, valid: ([k if v else 1.5 for k, v in zip(keys, valid)], bytearray(valid)),
    pytest.param(lambda keys, valid: (numpy.array(keys, dtype="S8"),
                                      numpy.array(valid, dtype=numpy.uint8)), marks=needs_numpy),
    pytest.param(lambda keys, valid: (numpy.array([k.decode() for k in keys]), bytearray(valid)),
                 marks=needs_numpy),
    pytest.param(lambda keys, valid: (numpy.frombuffer(b"".join(keys), dtype="<u8"),
                                      numpy.array(valid)), marks=needs_numpy),
    pytest.param(lambda keys, valid: (numpy.array(
        [k if v else float("nan") for k, v in zip(keys, valid)], dtype=object),
        numpy.array(valid)), marks=needs_numpy),
], ids=["list, valid=", "None in a list", "None and valid=", "what valid= hides is not read",
        "S", "U", "uint64", "objects"])
def test_a_missing_key_is_the_empty_key_under_the_complemented_seed(make):
    keys = [b"key%05d" % i for i in range(20)]
    valid = [i % 3 != 1 for i in range(20)]
    batch, flags = make(keys, valid)
    seeds = [RANDOM.getrandbits(64) for _ in keys]
    want64 = [hash2.atonce64(k, s) if v else hash2.atonce64(b"", ~s & WORD)
              for k, s, v in zip(keys, seeds, valid)]
    want128 = [divmod(hash2.atonce128(k, s) if v else hash2.atonce128(b"", ~s & WORD), 1 << 64)
               for k, s, v in zip(keys, seeds, valid)]
    per_key = array.array("Q", seeds)
    assert hash2.atonce64_many(batch, per_key, valid=flags).tolist() == want64
    assert pairs(hash2.atonce128_many(batch, per_key, valid=flags)) == want128
    assert hash2.atonce64_many(batch, 5, valid=flags).tolist() == [
        hash2.atonce64(k, 5) if v else hash2.atonce64(b"", ~5 & WORD) for k, v in zip(keys, valid)]


@needs_numpy
def test_rows_hash_column_by_column_over_the_seeds():
    """A row's hash: each column's key seeded by the row's hash so far, a
    missing value the empty key under the complement of it."""
    names = ["ann", "bob", None, "dee"]
    ids = numpy.array([1, 2, 3, 4], dtype="<i8")
    tags = [b"x", None, b"z", b""]
    rows = numpy.full(4, 9, dtype=numpy.uint64)
    for column in (names, ids, tags):
        assert hash2.atonce64_many(column, rows, out=rows) is rows
    first, second = numpy.full(4, 9, dtype=numpy.uint64), numpy.full(4, 9, dtype=numpy.uint64)
    for column in (names, ids, tags):
        first = hash2.atonce128_many(column, first)[:, 0].copy()
        second = hash2.atonce128_many(column, second)[:, 1].copy()
    for r in range(4):
        h, a, b = 9, 9, 9
        for key in (names[r] and names[r].encode(), ids[r].tobytes(), tags[r]):
            flip = WORD if key is None else 0
            key = b"" if key is None else key
            h = hash2.atonce64(key, h ^ flip)
            a = hash2.atonce128(key, a ^ flip) >> 64
            b = hash2.atonce128(key, b ^ flip) & WORD
        assert (rows[r], first[r], second[r]) == (h, a, b)


@needs_numpy
def test_out_is_filled_and_returned():
    keys = [b"a", b"bc", b"def"]
    want = [hash2.atonce64(k) for k in keys]
    for out in (numpy.zeros(3, dtype=numpy.uint64), array.array("Q", [0] * 3), bytearray(24),
                memoryview(bytearray(24)).cast("Q")):
        assert hash2.atonce64_many(keys, out=out) is out
        assert numpy.frombuffer(out, dtype=numpy.uint64).tolist() == want
    flat = numpy.zeros(6, dtype=numpy.uint64)
    assert hash2.atonce128_many(keys, out=flat) is flat
    assert flat.reshape(3, 2).tolist() == hash2.atonce128_many(keys).tolist()


@needs_numpy
def test_empty_batches_give_empty_results():
    for keys in ([], (), numpy.zeros(0, dtype="S4"), numpy.zeros(0, dtype="<i8"),
                 numpy.zeros(0, dtype="U2"), numpy.zeros(0, dtype=object)):
        assert hash2.atonce64_many(keys, numpy.zeros(0, dtype=numpy.uint64)).shape == (0,)
        assert hash2.atonce128_many(keys, valid=b"").shape == (0, 2)
    empty_keys = numpy.zeros(3, dtype="V0")
    assert hash2.atonce64_many(empty_keys, 4).tolist() == [hash2.atonce64(b"", 4)] * 3


def test_without_numpy_results_are_arrays_of_words(monkeypatch):
    monkeypatch.setitem(sys.modules, "numpy", None)  # import numpy now raises ImportError
    keys = [b"a", "b", None]
    got = hash2.atonce64_many(keys, 2)
    assert isinstance(got, array.array) and got.typecode == "Q"
    assert got.tolist() == [hash2.atonce64(b"a", 2), hash2.atonce64(b"b", 2), hash2.atonce64(b"", ~2 & WORD)]
    wide = hash2.atonce128_many(keys, array.array("Q", [1, 2, 3]))
    assert wide.typecode == "Q" and wide.tolist() == [
        *divmod(hash2.atonce128(b"a", 1), 1 << 64), *divmod(hash2.atonce128(b"b", 2), 1 << 64),
        *divmod(hash2.atonce128(b"", ~3 & WORD), 1 << 64)]


@needs_numpy
def test_numpy_integers_are_one_seed_for_every_key():
    want = [hash2.atonce64(b"a", 7)] * 3
    for seed in (numpy.uint64(7), numpy.int8(7), 7, numpy.array(7, numpy.uint64),
                 numpy.array(7, numpy.int64)):  # a 0-d array is a number too
        assert hash2.atonce64_many([b"a"] * 3, seed).tolist() == want


def test_str_is_hashed_as_utf8_where_the_one_key_calls_refuse_it():
    assert hash2.atonce64_many(["é"]).tolist() == [hash2.atonce64("é".encode())]
    with pytest.raises(TypeError):
        hash2.atonce64("é")


def test_str_keys_are_hashed_without_changing_them():
    """Non-ASCII str of every width are encoded by the call, never through
    CPython's UTF-8 form, which would stay on each object; chunks end early
    once their UTF-8 passes 1 MiB (here 4,000 keys of 2.3 kB to 4 kB)."""
    texts = ["caf\u00e9", "\u00ff" * 3, "\u20ac100", "\U0001f600 ok", "a\u0300", "", "ascii"]
    long_ones = [("\u20ac" * 1000 + str(i)) if i % 3 else ("\u00e9" * 1200 + str(i)) for i in range(4000)]
    for keys in (texts, long_ones, texts * 500):
        keys = [("".join(reversed(k)) + "!")[::-1] for k in keys]  # made here, no UTF-8 cached
        sizes = [sys.getsizeof(k) for k in keys]
        want = [hash2.atonce64(k.encode()) for k in keys]  # encode() caches nothing either
        assert hash2.atonce64_many(keys).tolist() == want
        assert pairs(hash2.atonce128_many(keys, 3)) == [divmod(hash2.atonce128(k.encode(), 3), 1 << 64)
                                                         for k in keys]
        assert [sys.getsizeof(k) for k in keys] == sizes
    with pytest.raises(UnicodeEncodeError, match="surrogates"):
        hash2.atonce64_many(["\u00e9", "ok", "x\udc80"])


def _words(*values, typecode="Q"):
    return array.array(typecode, values)


def _numpy_case(call, error, message):
    return pytest.param(call, error, message, marks=needs_numpy)


@pytest.mark.parametrize("call, error, message", [
    (lambda: hash2.atonce64_many(b"abc"), TypeError, "list, a tuple or a NumPy array"),
    (lambda: hash2.atonce64_many("abc"), TypeError, "not str"),
    (lambda: hash2.atonce64_many(iter([b"a"])), TypeError, "not list_iterator"),
    (lambda: hash2.atonce64_many([b"a", 5]), TypeError, r"keys\[1\] is int"),
    (lambda: hash2.atonce64_many(["\ud800"]), UnicodeEncodeError, "surrogates"),
    (lambda: hash2.atonce64_many([memoryview(b"abcd")[::2]]), BufferError, "not C-contiguous"),
    (lambda: hash2.atonce64_many([b"a"], -1), OverflowError, "seed must be in"),
    (lambda: hash2.atonce64_many([b"a"], 1.5), TypeError, "float"),
    (lambda: hash2.atonce64_many([b"a"], [1]), TypeError, "buffer of one uint64 per key, not list"),
    (lambda: hash2.atonce64_many([b"a"] * 3, _words(0, 1)), ValueError, "3 uint64"),
    (lambda: hash2.atonce64_many([b"a"] * 3, _words(0, 1, 2, typecode="q")), TypeError, "uint64"),
    (lambda: hash2.atonce64_many([b"a"] * 3, memoryview(_words(*range(6)))[::2]), BufferError,
     "contiguous"),
    (lambda: hash2.atonce64_many([b"a"] * 3, valid=[True] * 3), TypeError, "bytes-like"),
    (lambda: hash2.atonce64_many([b"a"] * 3, valid=b"\1\1"), ValueError, "2 flags"),
    (lambda: hash2.atonce64_many([b"a"] * 3, valid=_words(1, 1, 1, typecode="i")), TypeError,
     "one flag"),
    (lambda: hash2.atonce64_many([b"a"] * 3, out=_words(0, 0)), ValueError, "3 uint64"),
    (lambda: hash2.atonce128_many([b"a"] * 3, out=_words(0, 0, 0)), ValueError, "6 uint64"),
    (lambda: hash2.atonce64_many([b"a"] * 3, out=_words(0, 0, 0, typecode="d")), TypeError,
     "uint64"),
    (lambda: hash2.atonce64_many([b"a"] * 3, out=bytes(24)), BufferError, "writable"),
    (lambda: hash2.atonce128_many([b"a"] * 3, out=memoryview(_words(*[0] * 12))[::2]), BufferError,
     "contiguous"),
    (lambda: hash2.atonce64_many([b"a"], salt=1), TypeError, "salt"),
    (lambda: hash2.atonce64_many([b"a"], 1, 2), TypeError, "at most 2"),
    _numpy_case(lambda: hash2.atonce64_many(numpy.array([b"a", 5], dtype=object)), TypeError,
                r"keys\[1\]"),
    _numpy_case(lambda: hash2.atonce64_many(numpy.array(["a", "\ud800"])), UnicodeEncodeError,
                "surrogates"),
    _numpy_case(lambda: hash2.atonce64_many(numpy.array([0x110000], "<u4").view("U1")),
                ValueError, r"keys\[0\] has no UTF-8 form"),
    # Equal long doubles differ in their padding bytes (x86: 6 of 16).
    _numpy_case(lambda: hash2.atonce64_many(numpy.array([3.0], numpy.longdouble) / 2), TypeError,
                "padding"),
    _numpy_case(lambda: hash2.atonce128_many(numpy.zeros(2, numpy.clongdouble)), TypeError,
                "padding"),
    _numpy_case(lambda: hash2.atonce64_many(numpy.ma.array([1, 2], mask=[0, 1])), TypeError,
                "masked"),
    # Zero-width keys take no memory, so a count whose words overflow Py_ssize_t is cheap.
    _numpy_case(lambda: hash2.atonce64_many(numpy.empty(1 << 61, "V0"), out=bytearray()),
                OverflowError, "too many keys"),
    _numpy_case(lambda: hash2.atonce128_many(numpy.empty(1 << 60, "V0"), bytes(0)),
                OverflowError, "too many keys"),
    _numpy_case(lambda: hash2.atonce64_many(numpy.zeros((2, 2))), ValueError, "1-dimensional"),
    _numpy_case(lambda: hash2.atonce64_many(numpy.zeros(2, dtype="u1,u4")), TypeError,
                "cannot be hashed"),
    _numpy_case(lambda: hash2.atonce64_many([b"a"] * 3, numpy.arange(3, dtype=">u8")), TypeError,
                "uint64"),
    _numpy_case(lambda: hash2.atonce64_many([b"a"] * 3, numpy.arange(6, dtype=numpy.uint64)[::2]),
                ValueError, "contiguous"),  # NumPy's refusal of a strided buffer
])
def test_bad_arguments_raise(call, error, message):
    with pytest.raises(error, match=message):
        call()


@needs_numpy
def test_out_may_not_overlap_what_is_read():
    words = numpy.arange(6, dtype=numpy.uint64)
    with pytest.raises(ValueError, match="overlaps the keys"):
        hash2.atonce64_many(words, out=words)
    objects = numpy.array([b"ab", b"cd", None], dtype=object)  # out over its pointers
    with pytest.raises(ValueError, match="overlaps the keys"):
        hash2.atonce64_many(objects, out=(ctypes.c_uint64 * 3).from_address(objects.ctypes.data))
    with pytest.raises(ValueError, match="without being them"):
        hash2.atonce64_many([b"a"] * 5, words[:5], out=words[1:])
    with pytest.raises(ValueError, match="over the seeds"):
        hash2.atonce128_many([b"a"] * 3, words[3:], out=words)


@needs_numpy
def test_s_arrays_with_and_without_padding_chunk_by_chunk():
    """Chunks of 1024 keys where no key ends in NUL are read as fixed-width
    keys, the others key by key; after an unpadded chunk the next one is
    hashed as fixed-width keys before it is checked. Seeds and flags must
    line up in every path."""
    keys = [b"k%07d" % i for i in range(3000)]
    keys[1500] = b"short"  # padded: the second chunk is read key by key
    array_ = numpy.array(keys, dtype="S8")
    seeds = numpy.array([RANDOM.getrandbits(64) for _ in keys], dtype=numpy.uint64)
    valid = numpy.array([i % 7 != 3 for i in range(len(keys))])
    want = [hash2.atonce64(k, s) if v else hash2.atonce64(b"", ~s & WORD)
            for k, s, v in zip(keys, seeds.tolist(), valid)]
    assert hash2.atonce64_many(array_, seeds, valid=valid).tolist() == want
    over = seeds.copy()  # the results over the seeds, a padded chunk hashed twice
    assert hash2.atonce64_many(array_, over, valid=valid, out=over).tolist() == want
    wide = hash2.atonce128_many(array_, seeds, valid=valid)
    assert wide[:, 0].tolist() == [hash2.atonce128(k if v else b"", s if v else ~s & WORD) >> 64
                                   for k, s, v in zip(keys, seeds.tolist(), valid)]


@pytest.mark.skipif(sys.version_info < (3, 12), reason="__buffer__ needs Python 3.12")
def test_keys_dropped_by_another_keys_buffer_are_still_hashed():
    """Taking a key's buffer can run code; here it empties the list and
    fills the freed memory, before the keys gathered so far are hashed."""
    expected = [hash2.atonce64(bytes([i]) * 40) for i in range(100)] + [hash2.atonce64(b"x")]

    class Clears:
        def __buffer__(self, flags):
            keys.clear()
            Clears.litter = [bytes([255]) * 40 for _ in range(1000)]
            return memoryview(b"x")

    keys = [bytes([i]) * 40 for i in range(100)] + [Clears()]
    assert hash2.atonce64_many(keys).tolist() == expected


@needs_numpy
def test_an_array_subclass_is_read_as_the_memory_it_holds():
    """The dtype and shape come from the memory, not from attributes a
    subclass may override (here integers that would be read as pointers)."""

    class ClaimsObjects(numpy.ndarray):
        dtype = property(lambda self: numpy.dtype(object))
        ndim = property(lambda self: 1)

    plain = numpy.arange(4, dtype=numpy.uint64)
    claims = plain.view(ClaimsObjects)
    assert hash2.atonce64_many(claims).tolist() == hash2.atonce64_many(plain).tolist()
    with pytest.raises(ValueError, match="1-dimensional"):
        hash2.atonce64_many(numpy.zeros((2, 2)).view(ClaimsObjects))
