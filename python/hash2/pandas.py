# SPDX-License-Identifier: MIT
"""Stable hashes of pandas Series and DataFrame rows, and bucket numbers.

The values are the batch calls' (hash2.atonce64_many, atonce128_many) over
each column's keys as stated below, the same in every process, on every host
and in every binding; nothing depends on Python's hash() or the engine's own.

Keys, by dtype (docs/dataframes.md has the table):
- integers and bool: the value as one 64-bit word in two's complement
  (sign-extended from signed types, zero-extended from unsigned ones, True
  is 1), hashed as its 8 little-endian bytes, as the C++ hasher does;
- floats: the value widened to float64, its 8 little-endian IEEE 754
  bytes, -0.0 as 0.0; NaN is the missing value, as pandas' isna takes it;
- str as its UTF-8 bytes, bytes as they are;
- categoricals by their values (the categories' keys), never the codes;
- datetimes as int64 nanoseconds since the epoch (UTC for a zone-aware
  column), timedeltas as int64 nanoseconds;
- nullable dtypes as their values, object columns of one of these kinds.
A missing value (NaN, None, NA, NaT) is the batch calls' missing key: the
empty key hashed under the complement of its seed (~seed), so that in a row
it counts where it stands.
"""

import operator
import struct
import uuid

try:
    import numpy as np
    import pandas as pd
    from pandas.api import types as pdt
except ImportError as error:  # pragma: no cover - exercised in a subprocess
    raise ImportError(
        "hash2.pandas needs pandas and NumPy (Debian: apt install python3-pandas); "
        "the rest of hash2 works without them"
    ) from error

import hash2
from hash2 import _hash2

__all__ = ["hash_series", "hash_frame", "partition", "jump", "checksum"]

_WORD = (1 << 64) - 1
_NS = {"M": "datetime64[ns]", "m": "timedelta64[ns]"}


class _Unhashable(TypeError):
    pass


# A column's validity where its keys are an object array of str or bytes
# whose missing values mark themselves (None, NaN, NA): the extension takes
# them as missing keys as it reads them, with no pass of its own to find
# them. Objects missing by identity, then pandas' test for the rest.
_MARKED = object()
_MISSING_MARKERS = (pd.NA, pd.NaT)


def _refuse(name, dtype, why):
    raise TypeError(f"hash2.pandas: column {name!r} of dtype {dtype} cannot be hashed by value: {why}")


def _with_missing(keys, missing):
    """keys (a NumPy array) and the validity the batch calls take, or None
    where every key is present."""
    if missing is None or not missing.any():
        return keys, None
    return keys, ~missing


def _numeric_keys(values):
    """A NumPy array of bool, integer or float values as the batch calls'
    keys, with the validity of its NaNs."""
    kind = values.dtype.kind
    if kind == "b":
        return values.astype(np.int64), None
    if kind == "i":
        return values.astype(np.int64, copy=False), None
    if kind == "u":
        return values.astype(np.uint64, copy=False), None
    # float: adding 0.0 turns -0.0 into 0.0 and leaves every other value (a
    # signalling NaN raises the invalid flag, and is missing like the rest).
    with np.errstate(invalid="ignore"):
        floats = values.astype(np.float64) + 0.0
    return _with_missing(floats, np.isnan(floats))


def _time_keys(values):
    ticks = values.astype(_NS[values.dtype.kind], copy=False)
    return _with_missing(ticks.view(np.int64), np.isnat(ticks))


def _integer_objects(values):
    """Python ints (NumPy integer scalars included) as 64-bit words."""
    try:
        return np.array(values, dtype=np.int64)
    except OverflowError:
        pass
    if any(not -(1 << 63) <= int(v) <= _WORD for v in values):
        raise _Unhashable("an integer outside the 64-bit range")
    return np.array([int(v) & _WORD for v in values], dtype=np.uint64)


def _object_keys(values):
    """An object array of one kind of value, and missing values."""
    kind = pdt.infer_dtype(values, skipna=True)
    if kind in ("string", "bytes"):
        # Only str (or only bytes) and missing values, which the batch call
        # finds as it reads the keys.
        return values, _MARKED
    missing = pd.isna(values)
    if kind.startswith("mixed"):
        # Not every missing marker is skipped (None among floats reads as
        # mixed): judge the present values alone.
        kind = pdt.infer_dtype(values[~missing], skipna=False)
    if kind in ("string", "bytes"):
        if missing.any():
            values = values.copy()
            values[missing] = None
        return values, None
    if kind == "empty":
        return np.zeros(len(values), np.uint64), np.zeros(len(values), bool)
    if kind == "mixed" and all(isinstance(v, uuid.UUID) for v in values[~missing]):
        # uuid.UUID objects (a database's uuid column) as their 16 bytes.
        keys = np.array([None if m else v.bytes for v, m in zip(values, missing)], dtype=object)
        return keys, None
    if kind in ("integer", "boolean", "floating"):
        present = values[~missing]
        if kind == "integer":
            present = _integer_objects(present)
        else:
            present = present.astype(np.float64 if kind == "floating" else bool)
        keys, present_valid = _numeric_keys(present)
        full = np.zeros(len(values), keys.dtype)
        full[~missing] = keys
        if present_valid is not None:
            missing = missing.copy()
            missing[~missing] = ~present_valid
        return _with_missing(full, missing)
    if kind in ("datetime64", "datetime", "date", "timedelta64", "timedelta"):
        convert = pd.to_timedelta if kind.startswith("timedelta") else pd.to_datetime
        try:
            converted = convert(pd.Series(values, dtype=object))
        except (TypeError, ValueError) as error:
            raise _Unhashable(f"{kind} values that do not convert to one dtype ({error})") from None
        return _series_keys(converted)
    raise _Unhashable(f"an object column of {kind} values")


def _series_keys(s):
    """The batch calls' keys for a Series, and their validity (None: all
    present). Raises _Unhashable for what has no value-based key."""
    dtype = s.dtype
    if isinstance(dtype, pd.CategoricalDtype):
        codes = s.cat.codes.to_numpy()
        missing = codes < 0
        categories = s.cat.categories
        if len(categories) == 0:
            return np.zeros(len(s), np.uint64), np.zeros(len(s), bool)
        keys, valid = _series_keys(pd.Series(categories))
        taken = np.where(missing, 0, codes)
        if valid is not None and valid is not _MARKED:  # categories are never missing
            missing |= ~valid[taken]
        return _with_missing(keys[taken], missing)
    if isinstance(dtype, pd.DatetimeTZDtype):
        return _time_keys(s.dt.tz_convert("UTC").dt.tz_localize(None).to_numpy())
    if isinstance(dtype, np.dtype):
        kind = dtype.kind
        if kind in "biuf":
            return _numeric_keys(s.to_numpy())
        if kind in "Mm":
            return _time_keys(s.to_numpy())
        if kind == "O":
            return _object_keys(s.to_numpy())
        if kind in "SU":
            return s.to_numpy(), None
        raise _Unhashable("no value-based key for this dtype")
    if isinstance(dtype, pd.StringDtype):
        # Its own object array where it has one (NA marking missing values).
        return s.to_numpy(dtype=object), _MARKED
    numpy_dtype = getattr(dtype, "numpy_dtype", None)
    if numpy_dtype is not None and numpy_dtype.kind in "biuf":
        # The nullable integer, float and boolean dtypes.
        missing = s.isna().to_numpy()
        fill = numpy_dtype.type(0)
        keys, valid = _numeric_keys(s.to_numpy(dtype=numpy_dtype, na_value=fill))
        if valid is not None:
            missing |= ~valid
        return _with_missing(keys, missing)
    # Any other extension dtype (sparse, Arrow-backed) by its values, which
    # must be of the kinds above: periods, intervals and the like are refused.
    return _object_keys(s.to_numpy(dtype=object))


def _column_keys(s, name):
    try:
        return _series_keys(s)
    except _Unhashable as error:
        _refuse(name, s.dtype, error)


def _check_bits(bits):
    if bits not in (64, 128):
        raise ValueError(f"bits must be 64 or 128, not {bits!r}")


def _words(seed):
    seed = operator.index(seed)
    if not 0 <= seed <= _WORD:
        raise ValueError("seed must be in 0 .. 2**64 - 1")
    return seed


def _many(wide, keys, seed, valid, out):
    """The batch call over one column's keys (or a slice of them)."""
    if valid is _MARKED:
        return _hash2._many_with_missing_values(wide, keys, seed, out, _MISSING_MARKERS, pd.isna)
    return (hash2.atonce128_many if wide else hash2.atonce64_many)(keys, seed, valid=valid, out=out)


def _rows64(columns, count, seed):
    """row64: h = seed; for each column h = atonce64(key, seed=h) where the
    key is present, else atonce64(b"", seed=~h)."""
    h = np.full(count, seed, dtype=np.uint64)
    for keys, valid in columns:
        _many(False, keys, h, valid, h)
    return h


# Rows of a 128-bit row hash computed at once: the batch calls' pairs for
# them are the only memory beside the result (2 MiB), and 1 MiB of 8-byte
# keys is hashed with the GIL released.
_BLOCK = 1 << 17


def _rows128(columns, count, seed):
    """row128: A = B = seed; for each column A = first(atonce128(key,
    seed=A)), B = second(atonce128(key, seed=B)), a missing key being b""
    under ~A and ~B. The words as one (2, count) array: A, then B."""
    rows = np.empty((2, count), dtype=np.uint64)
    if not columns:
        rows.fill(seed)
        return rows
    pairs = np.empty((min(count, _BLOCK), 2), dtype=np.uint64)
    for start in range(0, count, _BLOCK):
        stop = min(start + _BLOCK, count)
        a, b, pair = rows[0, start:stop], rows[1, start:stop], pairs[:stop - start]
        for i, (keys, valid) in enumerate(columns):
            part = keys[start:stop]
            flags = valid if valid is None or valid is _MARKED else valid[start:stop]
            if i == 0:
                # A and B are both the seed: one call gives both words.
                _many(True, part, seed, flags, pair)
                b[:] = pair[:, 1]
            else:
                _many(True, part, b, flags, pair)
                b[:] = pair[:, 1]
                _many(True, part, a, flags, pair)
            a[:] = pair[:, 0]
    return rows


def _result(rows, index, name, bits):
    if bits == 64:
        return pd.Series(rows, index=index, name=name, copy=False)
    # rows is (2, count): its transpose is the frame's one block, not copied.
    return pd.DataFrame(rows.T, index=index, columns=["first", "second"], copy=False)


def hash_series(s, seed=0, *, bits=64):
    """The hash of each value of the Series s under seed, on s's index: a
    uint64 Series (bits=64), or a DataFrame of two uint64 columns, "first"
    and "second", the words of atonce128 (bits=128). A missing value's
    result is the empty key's under ~seed. Raises TypeError, naming the Series and
    its dtype, for a dtype with no value-based key."""
    _check_bits(bits)
    seed = _words(seed)
    if not isinstance(s, pd.Series):
        raise TypeError(f"hash_series takes a pandas Series, not {type(s).__name__}")
    columns = [_column_keys(s, s.name)]
    rows = (_rows64 if bits == 64 else _rows128)(columns, len(s), seed)
    return _result(rows, s.index, s.name, bits)


def _selected(df, columns):
    if columns is None:
        return [(df.columns[i], df.iloc[:, i]) for i in range(df.shape[1])]
    if isinstance(columns, (str, bytes)) or not hasattr(columns, "__iter__"):
        raise TypeError("columns must be a list of column labels, or None for all of them")
    picked = []
    for label in columns:
        column = df[label]
        if isinstance(column, pd.DataFrame):
            raise ValueError(f"the column label {label!r} names {column.shape[1]} columns")
        picked.append((label, column))
    return picked


def hash_frame(df, columns=None, seed=0, *, bits=64):
    """One hash per row of df over the given columns (all, in df's order,
    when None), on df's index. Row formula, columns in the order given:
      bits=64:  h = seed; for each column: h = atonce64(key, seed=h) if the
                key is present, else h = atonce64(b"", seed=~h). A uint64
                Series.
      bits=128: A = B = seed; for each column, if present: A = first word of
                atonce128(key, seed=A), B = second word of atonce128(key,
                seed=B); if missing, the same of b"" under ~A and ~B. A
                DataFrame of two uint64 columns, "first" and "second". A
                one-column row is atonce128(key, seed).
    Keys per dtype as hash_series takes them."""
    _check_bits(bits)
    seed = _words(seed)
    if not isinstance(df, pd.DataFrame):
        raise TypeError(f"hash_frame takes a pandas DataFrame, not {type(df).__name__}")
    keys = [_column_keys(column, label) for label, column in _selected(df, columns)]
    rows = (_rows64 if bits == 64 else _rows128)(keys, len(df), seed)
    return _result(rows, df.index, None, bits)


def _listed_words(hashes):
    """A sequence of Python ints (NumPy integer scalars included) as uint64
    words, each checked: NumPy would infer float64 for ints of 2**63 and
    more, and round them."""
    words = []
    for value in hashes:
        try:
            word = operator.index(value)
        except TypeError:
            raise TypeError("hashes must be unsigned 64-bit integers (hash2's hashes, a uint64 array), "
                            f"not {type(value).__name__}") from None
        if not -(1 << 63) <= word <= _WORD:
            raise ValueError(f"hashes must be 64-bit words, in 0 .. 2**64 - 1: {word} is not")
        words.append(word & _WORD)
    return np.array(words, dtype=np.uint64)


def _hash_words(hashes):
    """The hashes as a contiguous uint64 array: an array or Series of uint64
    as it is, of other integers cast (two's complement for signed ones)."""
    if isinstance(hashes, pd.DataFrame):
        raise TypeError("pass one uint64 column of hashes (for a 128-bit frame, its \"first\" column)")
    array_like = isinstance(hashes, (np.ndarray, pd.Series, pd.Index))
    words = np.asarray(hashes) if array_like else None
    if words is None or words.dtype.kind == "O":
        if not array_like and np.ndim(hashes) != 1:
            raise ValueError("hashes must be one-dimensional")
        return _listed_words(hashes)
    if words.ndim != 1:
        raise ValueError("hashes must be one-dimensional")
    if words.dtype != np.uint64:
        if words.dtype.kind not in "iu" and words.size:
            raise TypeError(f"hashes must be unsigned 64-bit integers, not {words.dtype}")
        words = words.astype(np.uint64)
    return np.ascontiguousarray(words)


def _like(hashes, buckets):
    if isinstance(hashes, pd.Series):
        return pd.Series(buckets, index=hashes.index, name=hashes.name, copy=False)
    return buckets


def _count(n, limit):
    n = operator.index(n)
    if not 1 <= n <= limit:
        raise ValueError(f"n must be in 1 .. {limit}, not {n}")
    return n


def partition(hashes, n, *, out=None):
    """Bucket numbers in 0 .. n-1 for 64-bit hashes, (h * n) >> 64: each
    bucket a contiguous range of floor(2**64 / n) or ceil(2**64 / n) hash
    values, the larger ones spread over the buckets rather than gathered in
    the lowest as h % n gathers them. int64, a Series on the same index
    where hashes is a Series. n: 1 .. 2**63. out: an int64 array of one
    bucket per hash to fill (it may be the hashes' own array, viewed as
    int64), returned in place of a new one."""
    n = _count(n, 1 << 63)
    return _like(hashes, _hash2._partition(_hash_words(hashes), n, out))


def jump(hashes, n, *, out=None):
    """Lamping and Veach's jump consistent hash of 64-bit hashes into
    0 .. n-1: going from n to n+1 buckets moves a key only into the new
    bucket n, about 1/(n+1) of them. int64, a Series on the same index where
    hashes is a Series. n: 1 .. 2**31 - 1. out as for partition."""
    n = _count(n, (1 << 31) - 1)
    return _like(hashes, _hash2._jump(_hash_words(hashes), n, out))


_CHECKSUM_SUMS = ("rows", "first", "second")


def _checksum_sums(df, columns=None):
    """One row: df's row count and the sums, modulo 2**64, of its rows'
    128-bit hashes' words."""
    rows = hash_frame(df, columns, bits=128)
    sums = [np.uint64(len(df)), rows["first"].to_numpy().sum(dtype=np.uint64),
            rows["second"].to_numpy().sum(dtype=np.uint64)]
    return pd.DataFrame({name: np.array([value], np.uint64) for name, value in zip(_CHECKSUM_SUMS, sums)})


def checksum(df, columns=None):
    """The table checksum of df's rows over the given columns (all, in
    order, when None), the same as the database extensions' hash2_checksum
    over the same rows: atonce128 of the row count and the sums, modulo
    2**64, of the rows' 128-bit hashes' first and second words, as three
    64-bit little-endian words (24 bytes), seed 0. An int, first word high
    (uuid.UUID(int=...) spells it as PostgreSQL's uuid does). It depends on
    the multiset of rows only: not their order or the index, while a changed,
    added, removed or repeated row changes it. df may be a Dask DataFrame:
    each partition's sums are computed where it lies and added up."""
    if isinstance(df, pd.DataFrame):
        sums = _checksum_sums(df, columns)
    elif hasattr(df, "map_partitions"):
        meta = pd.DataFrame({name: np.array([], np.uint64) for name in _CHECKSUM_SUMS})
        sums = df.map_partitions(_checksum_sums, columns, meta=meta).compute()
    else:
        raise TypeError(f"checksum takes a pandas or Dask DataFrame, not {type(df).__name__}")
    words = [int(sums[name].to_numpy().sum(dtype=np.uint64)) for name in _CHECKSUM_SUMS]
    return hash2.atonce128(struct.pack("<QQQ", *words))
