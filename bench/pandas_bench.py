#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""hash2.pandas.hash_frame beside pandas.util.hash_pandas_object(df,
index=False) on one frame of an int64 column and a column of 8 to 32
character strings, in this process; then partition and jump beside NumPy's
h % n on its hashes, the string column with missing values beside the batch
call alone, each call's memory, and non-ASCII strings hashed by the batch
call; then the Dask hashing step (map_partitions(hash_frame) over partitions
already on the workers) on a LocalCluster of 1 and of 4 worker processes.
Every time is the fastest of a few rounds, the calls of a table interleaved;
memory is the peak of what a call allocates (tracemalloc, which NumPy and
the extension report to) above what was allocated before it, its result
included, measured apart from the times.

usage: bench/pandas_bench.py [ROWS]    (default 10000000; hash2 importable,
       e.g. PYTHONPATH=build/python/python/package after the python preset)
"""
import logging
import os
import platform
import sys
import time
import tracemalloc

import dask
import dask.dataframe as dd
import distributed
import numpy as np
import pandas as pd

import hash2
import hash2.pandas as h2pd

ROUNDS = 3
DASK_ROUNDS = 5
PARTITIONS = 16
LETTERS = np.frombuffer(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", np.uint8)


def frame(rows, seed):
    """rows of (int64, a string of 8 to 32 ASCII letters and digits)."""
    rng = np.random.default_rng(seed)
    lengths = rng.integers(8, 33, rows)
    chars = LETTERS[rng.integers(0, len(LETTERS), int(lengths.sum()))].tobytes().decode("ascii")
    ends = np.cumsum(lengths)
    starts = ends - lengths
    text = [chars[s:e] for s, e in zip(starts.tolist(), ends.tolist())]
    return pd.DataFrame({"id": rng.integers(-(2**63), 2**63 - 1, rows, dtype=np.int64),
                         "name": pd.Series(text, dtype=object)})


def fastest(candidates, rounds):
    best = {name: float("inf") for name in candidates}
    for _ in range(rounds):
        for name, call in candidates.items():
            start = time.perf_counter()
            call()
            best[name] = min(best[name], time.perf_counter() - start)
    return best


def extra_mib(call):
    """The peak memory call() allocates above what is allocated before it,
    its result included, in MiB."""
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        tracemalloc.reset_peak()
        result = call()
        peak = tracemalloc.get_traced_memory()[1]
        del result
    finally:
        tracemalloc.stop()
    return (peak - before) / 2**20


def buckets_table(df, hash_frame_time):
    """partition and jump beside h % n on the frame's 64-bit row hashes."""
    h = h2pd.hash_frame(df)
    words = h.to_numpy()
    n = 1000
    calls = {
        "h % n": lambda: words % np.uint64(n),
        "partition": lambda: h2pd.partition(words, n),
        "jump": lambda: h2pd.jump(words, n),
    }
    best = fastest(calls, ROUNDS)
    print(f"\nBuckets of the {len(words)} row hashes ({words.nbytes / 2**20:.0f} MiB), n = {n}:")
    print("| call | s | × `h % n` | × `hash_frame` | extra MiB (result included) |")
    print("|---|---:|---:|---:|---:|")
    for name, label in (("h % n", f"NumPy `h % np.uint64({n})`"), ("partition", f"`partition(h, {n})`"),
                        ("jump", f"`jump(h, {n})`")):
        t = best[name]
        print(f"| {label} | {t:.4f} | {t / best['h % n']:.2f} | {t / hash_frame_time:.2f} | "
              f"{extra_mib(calls[name]):.0f} |")


def missing_table(df):
    """The string column with and without missing values, beside the batch
    call alone; hash_frame of the frame with them, and its memory at 64 and
    128 bits."""
    names = df["name"].to_numpy()
    rng = np.random.default_rng(7)
    with_none = names.copy()
    with_none[rng.random(len(names)) < 0.1] = None
    with_nan = names.copy()
    with_nan[rng.random(len(names)) < 0.1] = np.nan
    none_missing, some_none, some_nan = pd.Series(names), pd.Series(with_none), pd.Series(with_nan)
    gappy = df.assign(name=some_none)
    calls = {
        "series": lambda: h2pd.hash_series(none_missing),
        "series_none": lambda: h2pd.hash_series(some_none),
        "series_nan": lambda: h2pd.hash_series(some_nan),
        "batch": lambda: hash2.atonce64_many(names),
        "batch_none": lambda: hash2.atonce64_many(with_none),
        "frame": lambda: h2pd.hash_frame(df),
        "frame_none": lambda: h2pd.hash_frame(gappy),
        "frame_128": lambda: h2pd.hash_frame(df, bits=128),
        "pandas": lambda: pd.util.hash_pandas_object(df, index=False, categorize=False),
    }
    best = fastest(calls, ROUNDS)
    print(f"\nThe string column ({len(names)} object str) with 10 % missing, and the frame:")
    print("| call | s | × none missing | extra MiB (result included) |")
    print("|---|---:|---:|---:|")
    rows = (("batch", "`atonce64_many(names)`, none missing", "batch"),
            ("batch_none", "`atonce64_many(names)`, 10 % `None`", "batch"),
            ("series", "`hash_series(names)`, none missing", "series"),
            ("series_none", "`hash_series(names)`, 10 % `None`", "series"),
            ("series_nan", "`hash_series(names)`, 10 % `NaN`", "series"),
            ("frame", "`hash_frame(df)`", "frame"),
            ("frame_none", "`hash_frame(df)`, 10 % of names `None`", "frame"),
            ("frame_128", "`hash_frame(df, bits=128)`", "frame"),
            ("pandas", "`hash_pandas_object(df, index=False, categorize=False)`", "frame"))
    for name, label, against in rows:
        t = best[name]
        print(f"| {label} | {t:.4f} | {t / best[against]:.2f} | {extra_mib(calls[name]):.0f} |")


def non_ascii_keys(rows):
    """The batch call over non-ASCII str keys: its time, and what it leaves
    on the strings (sys.getsizeof before and after)."""
    keys = [f"{i:08d}-\u00e9\u20ac-{i % 97}" for i in range(rows)]
    before = sum(sys.getsizeof(k) for k in keys)
    best = fastest({"batch": lambda: hash2.atonce64_many(keys)}, ROUNDS)["batch"]
    grown = sum(sys.getsizeof(k) for k in keys) - before
    print(f"\n`atonce64_many` over {rows} non-ASCII str keys: {best:.4f} s, "
          f"{rows / best / 1e6:.1f} M keys/s; the keys grew by {grown / rows:.1f} bytes each")


def cpu_model():
    """The CPU's name, vendor, family and model, from /proc/cpuinfo."""
    fields = {}
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as info:
            for line in info:
                key, _, value = line.partition(":")
                if not key.strip():
                    break  # the first CPU's fields only
                fields.setdefault(key.strip(), value.strip())
    except OSError:
        pass
    if "model name" not in fields:
        return platform.processor() or "unknown CPU"
    return (f"{fields['model name']} ({fields.get('vendor_id', '?')}, family {fields.get('cpu family', '?')}, "
            f"model {fields.get('model', '?')})")


def dask_hashing_step(workers, rows):
    """The fastest time of map_partitions(hash_frame) over a frame of rows
    generated on the workers, the results kept there."""
    with distributed.LocalCluster(n_workers=workers, processes=True, threads_per_worker=1,
                                  host="127.0.0.1", dashboard_address="127.0.0.1:0",
                                  worker_dashboard_address="127.0.0.1:0",
                                  silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as client:
        share = rows // PARTITIONS
        parts = [dask.delayed(frame)(share, seed) for seed in range(PARTITIONS)]
        meta = frame(0, 0)
        data = dd.from_delayed(parts, meta=meta).persist()
        distributed.wait(data)
        best = float("inf")
        for seed in range(DASK_ROUNDS):
            # A seed of its own per round, so that no round finds the last
            # one's results.
            start = time.perf_counter()
            hashed = data.map_partitions(h2pd.hash_frame, seed=seed, meta=pd.Series([], dtype=np.uint64)).persist()
            distributed.wait(hashed)
            best = min(best, time.perf_counter() - start)
            del hashed
        return best, share * PARTITIONS


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
    print(f"{cpu_model()}, {os.cpu_count()} logical CPUs; Python {platform.python_version()}, "
          f"hash2 {hash2.__version__}, pandas {pd.__version__}, NumPy {np.__version__}, "
          f"Dask {dask.__version__}, distributed {distributed.__version__}")
    df = frame(rows, 35)
    print(f"{rows} rows of (int64, object str of 8 to 32 characters); fastest of {ROUNDS} rounds\n")

    assert (h2pd.hash_frame(df).to_numpy() == h2pd.hash_frame(df).to_numpy()).all()
    best = fastest({
        "hash_frame": lambda: h2pd.hash_frame(df),
        "hash_frame_128": lambda: h2pd.hash_frame(df, bits=128),
        "hash_pandas_object": lambda: pd.util.hash_pandas_object(df, index=False),
        "hash_pandas_object_uncategorized": lambda: pd.util.hash_pandas_object(df, index=False, categorize=False),
    }, ROUNDS)
    print("| call | s | rows/s | hash_pandas_object / this |")
    print("|---|---:|---:|---:|")
    for name, label in (("hash_pandas_object", "pandas.util.hash_pandas_object(df, index=False)"),
                        ("hash_pandas_object_uncategorized",
                         "pandas.util.hash_pandas_object(df, index=False, categorize=False)"),
                        ("hash_frame", "hash2.pandas.hash_frame(df)"),
                        ("hash_frame_128", "hash2.pandas.hash_frame(df, bits=128)")):
        t = best[name]
        print(f"| `{label}` | {t:.3f} | {rows / t / 1e6:.1f} M | {best['hash_pandas_object'] / t:.2f} |")
    buckets_table(df, best["hash_frame"])
    missing_table(df)
    del df
    non_ascii_keys(min(rows, 2_000_000))

    one, count = dask_hashing_step(1, rows)
    four, _ = dask_hashing_step(4, rows)
    print(f"\nDask, map_partitions(hash_frame) over {count} rows in {PARTITIONS} partitions held by "
          f"the workers (one thread each), fastest of {DASK_ROUNDS}:")
    print("| workers | s | rows/s | speed-up |")
    print("|---:|---:|---:|---:|")
    print(f"| 1 | {one:.3f} | {count / one / 1e6:.1f} M | 1.00 |")
    print(f"| 4 | {four:.3f} | {count / four / 1e6:.1f} M | {one / four:.2f} |")
    print(f"\nload average at the end: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
