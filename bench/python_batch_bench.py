#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""One million keys in one call: hash2.atonce64_many against a loop over
hash2.atonce64, a loop over python3-xxhash's xxh3_64_intdigest and pandas'
hash_array (python3-pandas), over the same keys in the same process. Every
figure is the fastest of ROUNDS interleaved rounds, in ns a key.

usage: bench/python_batch_bench.py     (python/bench.sh installs the package and runs it)
"""
import platform
import random
import sys
import time

import numpy
import pandas
import xxhash
from pandas.util import hash_array

import hash2

COUNT = 1_000_000
ROUNDS = 7


def cpu_name():
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as info:
            fields = {k.strip(): v for k, v in (line.split(":", 1) for line in info if ":" in line)}
        return (f"{fields['model name'].strip()} (family {fields['cpu family'].strip()}, "
                f"model {fields['model'].strip()})")
    except (OSError, KeyError):
        return platform.processor() or "unknown CPU"


def inputs():
    """The keys: printable ASCII, so that bytes and str hold the same bytes."""
    rng = random.Random(1)
    alphabet = bytes(range(33, 127))
    short = [bytes(rng.choices(alphabet, k=rng.randint(4, 32))) for _ in range(COUNT)]
    text = [k.decode("ascii") for k in short]
    s16 = numpy.frombuffer(bytes(rng.choices(alphabet, k=16 * COUNT)), dtype="S16")
    ints = numpy.frombuffer(rng.randbytes(8 * COUNT), dtype="<i8")
    return {
        "list of bytes, 4-32 B": (short, short, numpy.array(short, dtype=object)),
        "list of str, 4-32 B": (text, text, numpy.array(text, dtype=object)),
        "NumPy S16": (s16, s16.tolist(), s16.astype(object)),  # hash_array takes no S array
        "NumPy int64": (ints, [x.tobytes() for x in ints], ints),
    }


def contenders(batch, as_bytes, for_pandas):
    out = numpy.empty(len(as_bytes), dtype=numpy.uint64)
    atonce64, xxh3 = hash2.atonce64, xxhash.xxh3_64_intdigest
    if isinstance(as_bytes[0], str):  # the one-key call takes bytes: the loop encodes
        one_key = lambda: [atonce64(k.encode()) for k in as_bytes]  # noqa: E731
    else:
        one_key = lambda: [atonce64(k) for k in as_bytes]  # noqa: E731
    return {
        "atonce64_many": lambda: hash2.atonce64_many(batch, out=out),
        "atonce64 loop": one_key,
        "xxh3 loop": lambda: [xxh3(k) for k in as_bytes],
        "hash_array": lambda: hash_array(for_pandas, categorize=False),
    }


def fastest(calls):
    best = {name: float("inf") for name in calls}
    for _ in range(ROUNDS):
        for name, call in calls.items():
            start = time.perf_counter()
            call()
            best[name] = min(best[name], time.perf_counter() - start)
    return best


def main():
    print(f"{cpu_name()}; Python {sys.version.split()[0]} ({sys.executable}), NumPy "
          f"{numpy.__version__}, xxhash {xxhash.VERSION}, pandas {pandas.__version__}; "
          f"{COUNT:,} keys, fastest of {ROUNDS} interleaved rounds, ns a key\n")
    print("| keys | `atonce64_many` | `atonce64` loop | `xxh3_64_intdigest` loop | `hash_array` "
          "| × `atonce64` loop | × xxh3 loop | × `hash_array` |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for name, (batch, as_bytes, for_pandas) in inputs().items():
        times = fastest(contenders(batch, as_bytes, for_pandas))
        ns = {k: t / COUNT * 1e9 for k, t in times.items()}
        many = ns["atonce64_many"]
        print(f"| {name} | {many:.1f} | {ns['atonce64 loop']:.1f} | {ns['xxh3 loop']:.1f} "
              f"| {ns['hash_array']:.1f} | {ns['atonce64 loop'] / many:.1f} "
              f"| {ns['xxh3 loop'] / many:.1f} | {ns['hash_array'] / many:.1f} |")


main()
