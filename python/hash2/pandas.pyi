# SPDX-License-Identifier: MIT
"""Stable hashes of pandas Series and DataFrame rows, and bucket numbers."""
from typing import Any, Hashable, Iterable, Literal, SupportsIndex, overload

import numpy as np
import numpy.typing as npt

# pandas ships no type information: its Series and DataFrame are Any here.
_Series = Any
_DataFrame = Any
# 64-bit hashes: a uint64 Series, a NumPy array or a sequence of ints.
_Hashes = Any

__all__ = ["hash_series", "hash_frame", "partition", "jump", "checksum"]

# bits=64: a uint64 Series; bits=128: a DataFrame of uint64 columns "first" and "second".
@overload
def hash_series(s: _Series, seed: SupportsIndex = 0, *, bits: Literal[64] = 64) -> _Series: ...
@overload
def hash_series(s: _Series, seed: SupportsIndex = 0, *, bits: Literal[128]) -> _DataFrame: ...
@overload
def hash_frame(
    df: _DataFrame, columns: Iterable[Hashable] | None = None, seed: SupportsIndex = 0, *, bits: Literal[64] = 64
) -> _Series: ...
@overload
def hash_frame(
    df: _DataFrame, columns: Iterable[Hashable] | None = None, seed: SupportsIndex = 0, *, bits: Literal[128]
) -> _DataFrame: ...

# int64 bucket numbers: a Series on the hashes' index, else a NumPy array
# (out itself, where given).
@overload
def partition(
    hashes: npt.NDArray[np.uint64], n: SupportsIndex, *, out: npt.NDArray[np.int64] | None = None
) -> npt.NDArray[np.int64]: ...
@overload
def partition(hashes: _Hashes, n: SupportsIndex, *, out: npt.NDArray[np.int64] | None = None) -> Any: ...
@overload
def jump(
    hashes: npt.NDArray[np.uint64], n: SupportsIndex, *, out: npt.NDArray[np.int64] | None = None
) -> npt.NDArray[np.int64]: ...
@overload
def jump(hashes: _Hashes, n: SupportsIndex, *, out: npt.NDArray[np.int64] | None = None) -> Any: ...

# The table checksum of a pandas or Dask DataFrame's rows: an int, first word high.
def checksum(df: _DataFrame, columns: Iterable[Hashable] | None = None) -> int: ...
