# SPDX-License-Identifier: MIT
"""The Python module against the library's reference values and contracts."""
import array
import inspect
import mmap
import os
import subprocess
import sys
import threading

import pytest
from hypothesis import given, settings, strategies as st

import hash2

ONE_SHOT_64 = [  # (bytes, seed, hash2_atonce)
    (b"", 0, 0x0000000000000000),
    (b"", 1, 0x0AC7B1167E58E257),
    (b"", 2**64 - 1, 0x772C7311BE32FF42),
    (bytes(range(1)), 0, 0x5D7010803EACA6D3),
    (bytes(range(8)), 0, 0xEF651C74EB6396F8),
    (bytes(range(32)), 0x0123456789ABCDEF, 0x8266E92193BD5D8C),
    (bytes(range(33)), 0, 0xB260289A424BB4C6),
    (bytes(range(255)), 0, 0x87B8C6DC4EE4CB32),
    (b"hello", 0, 0x2A5F2ABD74DF73B4),
    (b"abc", 0, 0x16BAE0F716C45F2E),
]
STREAMED = [  # (seeds, bytes, 64-bit, 128-bit first word, second word)
    ((0, 0), b"", 0x3C8426E33CB41606, 0xCD2801D3B92237D6, 0xA86CEEAEABBFCDE1),
    ((0, 0), b"abc", 0xD03EF8122BC05EDD, 0xA217E53C902C29F3, 0x89968569442C760A),
    ((1, 2), b"abc", 0xAAB27E398A8A84F9, 0xF53F152012082275, 0x6947E3D178C640A8),
    ((2, 1), b"abc", 0x29864A62B66B8B0D, 0xCB7E2707A72E414F, 0x96D50C869A75FC90),
    ((0, 0), bytes(range(100)), 0x6CA3582C8079B8A9, 0x124F5EECDC59810B, 0x2AAFE48ACC2298C3),
]


@pytest.mark.parametrize("data, seed, expected", ONE_SHOT_64)
def test_one_shot_64_reference_values(data, seed, expected):
    assert hash2.atonce64(data, seed) == expected
    assert hash2.atonce64(data, seed=seed) == expected
    assert hash2.atonce64_hexdigest(data, seed) == f"{expected:016x}"
    assert hash2.atonce64_digest(data, seed) == expected.to_bytes(8, "big")


def test_one_shot_128_is_one_int_first_word_high():
    first, second = 0xA62A8987D5BE9540, 0xFEB7D424570AE06A
    assert hash2.atonce128(b"abc") == first << 64 | second
    assert hash2.atonce128_hexdigest(b"abc") == f"{first:016x}{second:016x}"
    assert hash2.atonce128_digest(b"abc") == (first << 64 | second).to_bytes(16, "big")
    assert hash2.atonce128(b"") >> 64 == 0x4EC7F6A48E33B00A


@pytest.mark.parametrize("seeds, data, h64, first, second", STREAMED)
def test_stream_reference_values(seeds, data, h64, first, second):
    s = hash2.Stream(seed_a=seeds[0], seed_b=seeds[1])
    s.update(data)
    assert s.intdigest() == h64
    assert s.hexdigest() == f"{h64:016x}"
    assert s.digest() == h64.to_bytes(8, "big")
    assert s.intdigest128() == first << 64 | second
    assert s.hexdigest128() == f"{first:016x}{second:016x}"
    assert s.digest128() == (first << 64 | second).to_bytes(16, "big")


def test_stream_differs_from_one_shot():
    s = hash2.Stream(seed_a=0, seed_b=3)
    s.update(b"abc")
    assert s.intdigest() == 0x0E3253218F6CB1E8 != hash2.atonce64(b"abc")


def test_digest_leaves_the_stream_open_copy_and_reset():
    s = hash2.Stream(seed_a=1, seed_b=2)
    s.update(b"a")
    assert s.intdigest() == s.intdigest()
    fork = s.copy()
    s.update(b"bc")
    assert s.intdigest() == 0xAAB27E398A8A84F9
    assert fork.intdigest() != s.intdigest()
    fork.update(b"bc")
    assert fork.intdigest() == s.intdigest()
    s.reset()
    s.update(b"abc")
    assert s.intdigest() == 0xAAB27E398A8A84F9
    assert (s.digest_size, s.block_size, s.name) == (8, 32, "hash2_stream")


def test_a_copy_keeps_the_seeds_through_reset():
    fork = hash2.Stream(b"xyz", seed_a=1, seed_b=2).copy()
    fork.reset()
    fork.update(b"abc")
    assert fork.intdigest128() == 0xF53F152012082275 << 64 | 0x6947E3D178C640A8


@settings(max_examples=300, deadline=None)
@given(st.binary(max_size=300), st.lists(st.integers(0, 300), max_size=8),
       st.integers(0, 2**64 - 1), st.integers(0, 2**64 - 1))
def test_streaming_does_not_depend_on_the_cuts(data, cuts, seed_a, seed_b):
    whole = hash2.Stream(data, seed_a=seed_a, seed_b=seed_b)
    pieces = hash2.Stream(seed_a=seed_a, seed_b=seed_b)
    at = 0
    for cut in sorted(cuts):
        pieces.update(data[at:max(at, cut)])
        at = max(at, cut)
    pieces.update(data[at:])
    assert pieces.intdigest() == whole.intdigest()
    assert pieces.intdigest128() == whole.intdigest128()


@settings(max_examples=200, deadline=None)
@given(st.binary(max_size=200), st.integers(0, 2**64 - 1))
def test_every_buffer_type_gives_the_bytes_result(data, seed):
    expected = hash2.atonce64(data, seed)
    for view in (bytearray(data), memoryview(data), array.array("B", data)):
        assert hash2.atonce64(view, seed) == expected
    assert hash2.atonce128(memoryview(bytearray(data)), seed) == hash2.atonce128(data, seed)


def test_wider_and_multidimensional_buffers_are_read_as_their_bytes():
    words = array.array("I", [1, 2, 3])
    assert hash2.atonce64(words) == hash2.atonce64(words.tobytes())
    numpy = pytest.importorskip("numpy")
    matrix = numpy.arange(12, dtype=numpy.uint16).reshape(3, 4)
    assert hash2.atonce64(matrix) == hash2.atonce64(matrix.tobytes())


def test_non_contiguous_buffers_are_refused():
    with pytest.raises(BufferError):
        hash2.atonce64(memoryview(b"abcdef")[::2])
    numpy = pytest.importorskip("numpy")
    with pytest.raises(BufferError):
        hash2.atonce64(numpy.arange(12, dtype=numpy.uint8).reshape(3, 4)[:, 1])


@pytest.mark.parametrize("call", [
    lambda: hash2.atonce64("text"),
    lambda: hash2.atonce128("text"),
    lambda: hash2.Stream().update("text"),
])
def test_str_must_be_encoded(call):
    with pytest.raises(TypeError, match="Strings must be encoded before hashing"):
        call()


@pytest.mark.parametrize("call, error", [
    (lambda: hash2.atonce64(b"x", -1), OverflowError),
    (lambda: hash2.atonce64(b"x", 2**64), OverflowError),
    (lambda: hash2.atonce128(b"x", seed=-1), OverflowError),
    (lambda: hash2.Stream(seed_a=2**64), OverflowError),
    (lambda: hash2.Stream(seed_b=-1), OverflowError),
    (lambda: hash2.Stream(b"", 1), TypeError),
    (lambda: hash2.atonce64(b"x", 1.0), TypeError),
    (lambda: hash2.atonce64(b"x", "1"), TypeError),
    (lambda: hash2.atonce64(12), TypeError),
    (lambda: hash2.atonce64(None), TypeError),
    (lambda: hash2.atonce64(), TypeError),
    (lambda: hash2.atonce64(b"x", 1, 2), TypeError),
    (lambda: hash2.atonce64(b"x", salt=1), TypeError),
    (lambda: hash2.Stream().update(12), TypeError),
])
def test_bad_arguments_raise(call, error):
    with pytest.raises(error):
        call()


def test_threads_get_the_same_values():
    blob = bytes(range(256)) * 4096  # 1 MiB: hashed with the GIL released
    expected = hash2.atonce64(blob), hash2.atonce128(blob)
    results = []

    def work():
        for _ in range(20):
            results.append((hash2.atonce64(blob), hash2.atonce128(blob)))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results == [expected] * 80


@pytest.mark.skipif("WORDHASH" not in os.environ, reason="the tool was not built")
@pytest.mark.parametrize("word", ["hello", "abc", "", "a b", "x" * 300])
def test_the_tool_prints_the_module_value(word):
    out = subprocess.run([os.environ["WORDHASH"], word], capture_output=True, check=True).stdout
    assert out == (hash2.atonce64_hexdigest(word.encode()) + "\n").encode()


@pytest.mark.parametrize("call, message", [
    (lambda: hash2.atonce64(data=b"x"), "positional-only arguments passed as keyword arguments: 'data'"),
    (lambda: hash2.atonce64(b"x", salt=1), "unexpected keyword argument 'salt'"),
    (lambda: hash2.atonce128_digest(b"x", 1, seed=2), "got multiple values for argument 'seed'"),
    (lambda: hash2.atonce64(b"x", 1, 2), r"takes at most 2 arguments \(3 given\)"),
    (lambda: hash2.Stream(b"x", salt=1), "'salt'"),
    (lambda: hash2.Stream().update(data=b"x"), "takes no keyword arguments"),
])
def test_keyword_errors_name_the_keyword(call, message):
    with pytest.raises(TypeError, match=message):
        call()


def test_signatures_tell_the_truth():
    assert str(inspect.signature(hash2.atonce64)) == "(data, /, seed=0)"
    assert str(inspect.signature(hash2.atonce128_hexdigest)) == "(data, /, seed=0)"
    assert str(inspect.signature(hash2.Stream.update)) == "(self, data, /)"
    if sys.version_info >= (3, 10):  # 3.9 reads no signature from a heap type's doc
        assert str(inspect.signature(hash2.Stream)) == (
            f"(data=b'', /, *, seed_a=0, seed_b={hash2.DEFAULT_SEED_B})")
    assert hash2.atonce64(b"x", seed=3) == hash2.atonce64(b"x", 3)
    with pytest.raises(TypeError):
        type("Sub", (hash2.Stream,), {})  # final, as the stub says


class _Index:
    def __index__(self):
        return 7


def test_seeds_are_any_index_in_range():
    expected = hash2.atonce64(b"x", 7)
    assert hash2.atonce64(b"x", _Index()) == expected
    assert hash2.atonce64(b"x", True) == hash2.atonce64(b"x", 1)  # bool is an int
    assert hash2.Stream(b"x", seed_a=_Index()).intdigest() == hash2.Stream(
        b"x", seed_a=7).intdigest()
    numpy = pytest.importorskip("numpy")
    assert hash2.atonce64(b"x", numpy.uint64(7)) == expected
    assert hash2.atonce64(b"x", numpy.int8(7)) == expected
    with pytest.raises(TypeError):
        hash2.atonce64(b"x", numpy.float64(7))


def test_exporters_errors_pass_through_unchanged():
    released = memoryview(b"abc")
    released.release()
    with pytest.raises(ValueError, match="released"):
        hash2.atonce64(released)
    closed = mmap.mmap(-1, 16)
    closed.close()
    with pytest.raises(ValueError, match="closed"):
        hash2.Stream().update(closed)
    if sys.version_info >= (3, 12):
        class Refuses:
            def __buffer__(self, flags):
                raise KeyboardInterrupt

        with pytest.raises(KeyboardInterrupt):
            hash2.atonce64(Refuses())


def _sparse_message(w2, w3):
    return b"x" * 8 + b"y" * 8 + w2.to_bytes(8, "little") + w3.to_bytes(8, "little") + b"z"


def test_default_seeds_keep_the_sparse_pair_apart():
    def digest(stream, w2, w3):
        stream.update(_sparse_message(w2, w3))
        return stream.intdigest128()

    weak = (hash2.Stream(seed_a=0, seed_b=0) for _ in range(2))
    assert digest(next(weak), 0, 1) == digest(next(weak), 1, 0)  # why (0, 0) is not the default
    assert digest(hash2.Stream(), 0, 1) != digest(hash2.Stream(), 1, 0)
    assert (hash2.DEFAULT_SEED_A, hash2.DEFAULT_SEED_B) == (0, 0x9E3779B97F4A7C15)
    s = hash2.Stream(seed_a=hash2.DEFAULT_SEED_A, seed_b=hash2.DEFAULT_SEED_B)
    s.update(b"abc")
    assert s.intdigest() == hash2.Stream(b"abc").intdigest()


def test_initial_data_and_new_without_init():
    s = hash2.Stream()
    s.update(b"abc")
    assert hash2.Stream(b"abc").intdigest() == s.intdigest()
    assert hash2.Stream.__new__(hash2.Stream).intdigest() == hash2.Stream().intdigest()
    assert hash2.Stream(b"abc", seed_a=1, seed_b=2).intdigest() == 0xAAB27E398A8A84F9


def test_version_is_the_headers():
    major, minor, patch = (hash2.library_version // 10000, hash2.library_version // 100 % 100,
                           hash2.library_version % 100)
    assert hash2.__version__ == f"{major}.{minor}.{patch}"


@pytest.mark.parametrize("threads", [2, 4])
def test_a_shared_stream_takes_every_update(threads):
    chunk = bytes(range(256)) * 4096 + b"!"  # 1 MiB + 1: hashed with the GIL released
    updates = 100
    serial = hash2.Stream()
    for _ in range(threads * updates):
        serial.update(chunk)
    for _ in range(3):
        shared = hash2.Stream()

        def work():
            for _ in range(updates):
                shared.update(chunk)

        workers = [threading.Thread(target=work) for _ in range(threads)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        assert shared.intdigest128() == serial.intdigest128()


def test_subinterpreters_with_their_own_gil_import_it():
    if sys.version_info < (3, 12):
        pytest.skip("a GIL per interpreter needs Python 3.12")
    code = "import hash2; assert hash2.atonce64(b'hello') == 0x2A5F2ABD74DF73B4"
    try:
        import _interpreters  # 3.13
    except ImportError:
        import _xxsubinterpreters as interpreters  # 3.12
        interpreter = interpreters.create(isolated=True)
        try:
            interpreters.run_string(interpreter, code)
        finally:
            interpreters.destroy(interpreter)
        return
    interpreter = _interpreters.create("isolated")
    try:
        assert _interpreters.exec(interpreter, code) is None  # None: no exception
    finally:
        _interpreters.destroy(interpreter)


@pytest.mark.skipif("HASH2SUM" not in os.environ, reason="the tool was not built")
@pytest.mark.parametrize("size", [0, 1, 32, 33, 1000, 262144, 262145, 1048583])
def test_hash2sum_prints_the_stream_under_the_default_seeds(tmp_path, size):
    data = bytes((i * 131 + i // 251) & 0xFF for i in range(size))
    (tmp_path / "f").write_bytes(data)
    tool = os.environ["HASH2SUM"]
    for options, hexdigest in (([], hash2.Stream(data).hexdigest128()),
                               (["--bits", "64"], hash2.Stream(data).hexdigest())):
        out = subprocess.run([tool, *options, "f"], cwd=tmp_path, capture_output=True, check=True).stdout
        assert out == f"{hexdigest}  f\n".encode()
        piped = subprocess.run([tool, *options], input=data, capture_output=True, check=True).stdout
        assert piped == f"{hexdigest}  -\n".encode()
