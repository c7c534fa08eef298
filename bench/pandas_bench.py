#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""hash2.pandas.hash_frame beside pandas.util.hash_pandas_object(df,
index=False) on one frame of an int64 column and a column of 8 to 32
character strings, in this process; then the Dask hashing step
(map_partitions(hash_frame) over partitions already on the workers) on a
LocalCluster of 1 and of 4 worker processes. Every figure is the fastest of a
few rounds; the pandas figures are interleaved.

usage: bench/pandas_bench.py [ROWS]    (default 10000000; hash2 importable,
       e.g. PYTHONPATH=build/python/python/package after the python preset)
"""
import logging
import os
import platform
import sys
import time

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


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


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
    del df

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
