# SPDX-License-Identifier: MIT
"""TEMPORARY: a pure-Python stand-in for hash2.atonce64_many and
atonce128_many, with their documented semantics, for as long as the
extension lacks them. Removed once the extension has them."""

import hash2

try:
    import numpy as np
except ImportError:  # pragma: no cover
    np = None


def _key_bytes(keys):
    if np is not None and isinstance(keys, np.ndarray):
        if keys.dtype.kind in "biufcmM":
            little = keys.astype(keys.dtype.newbyteorder("<"), copy=False)
            return [little[i : i + 1].tobytes() for i in range(len(little))]
        if keys.dtype.kind == "S":
            return [bytes(x) for x in keys]
        if keys.dtype.kind == "U":
            return [str(x).encode() for x in keys]
        keys = list(keys)
    out = []
    for k in keys:
        if k is None:
            out.append(None)
        elif isinstance(k, str):
            out.append(k.encode())
        else:
            out.append(bytes(memoryview(k)))
    return out


def _seeds(seed, count):
    if isinstance(seed, int) or (np is not None and isinstance(seed, np.integer)):
        return [int(seed)] * count
    return [int(s) for s in np.asarray(seed, dtype=np.uint64)]


def _many(keys, seed, valid, out, wide):
    data = _key_bytes(keys)
    seeds = _seeds(seed, len(data))
    valid = [True] * len(data) if valid is None else [bool(v) for v in valid]
    rows = []
    for key, s, ok in zip(data, seeds, valid):
        if key is None or not ok:
            rows.append((s, s))
        elif wide:
            h = hash2.atonce128(key, s)
            rows.append((h >> 64, h & ((1 << 64) - 1)))
        else:
            rows.append((hash2.atonce64(key, s), None))
    result = np.array([r[0] for r in rows] if not wide else rows, dtype=np.uint64).reshape(
        (len(rows), 2) if wide else len(rows))
    if out is not None:
        np.asarray(out).reshape(result.shape)[...] = result
        return out
    return result


if not hasattr(hash2, "atonce64_many"):
    hash2.atonce64_many = lambda keys, seed=0, *, valid=None, out=None: _many(keys, seed, valid, out, False)
    hash2.atonce128_many = lambda keys, seed=0, *, valid=None, out=None: _many(keys, seed, valid, out, True)
