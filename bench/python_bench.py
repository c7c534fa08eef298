#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Per-call time of hash2's Python functions beside python3-xxhash and zlib,
and 1 MiB throughput beside the C library itself (through ctypes, whose call
overhead is nothing at that size). Every figure is the fastest of many
interleaved rounds.

usage: bench/python_bench.py LIBHASH2_SO     (python/bench.sh builds and runs it)
"""
import ctypes
import sys
import timeit
import zlib

import hash2
import xxhash

ROUNDS = 41
CALLS = 20000


def fastest(candidates, calls):
    best = {name: float("inf") for name in candidates}
    for _ in range(ROUNDS):
        for name, (stmt, env) in candidates.items():
            t = timeit.timeit(stmt, globals=env, number=calls) / calls
            best[name] = min(best[name], t)
    return best


def main():
    lib = ctypes.CDLL(sys.argv[1])
    lib.hash2_atonce.argtypes = [ctypes.c_char_p, ctypes.c_uint64, ctypes.c_uint64]
    lib.hash2_atonce.restype = ctypes.c_uint64

    print(f"Python {sys.version.split()[0]} ({sys.executable}), xxhash {xxhash.VERSION}; "
          f"fastest of {ROUNDS} interleaved rounds\n")
    print("| input | hash2.atonce64 ns | xxh64_intdigest ns | xxh3_64_intdigest ns | zlib.crc32 ns "
          "| hash2 / xxh64 | Stream(data).intdigest() ns | xxh64(data).intdigest() ns "
          "| Stream / xxh64 object |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for size in (0, 5, 32, 100, 4096):
        env = {"hash2": hash2, "xxhash": xxhash, "zlib": zlib,
               "data": (bytes(range(256)) * 16)[:size]}
        best = fastest({
            "hash2": ("hash2.atonce64(data)", env),
            "xxh64": ("xxhash.xxh64_intdigest(data)", env),
            "xxh3": ("xxhash.xxh3_64_intdigest(data)", env),
            "crc32": ("zlib.crc32(data)", env),
            "stream": ("hash2.Stream(data).intdigest()", env),
            "xxh64_object": ("xxhash.xxh64(data).intdigest()", env),
        }, CALLS)
        ns = {name: t * 1e9 for name, t in best.items()}
        print(f"| {size} B | {ns['hash2']:.1f} | {ns['xxh64']:.1f} | {ns['xxh3']:.1f} "
              f"| {ns['crc32']:.1f} | {ns['hash2'] / ns['xxh64']:.2f} | {ns['stream']:.1f} "
              f"| {ns['xxh64_object']:.1f} | {ns['stream'] / ns['xxh64_object']:.2f} |")

    size = 1 << 20
    env = {"hash2": hash2, "lib": lib, "xxhash": xxhash,
           "data": bytes(range(256)) * (size // 256), "n": size}
    best = fastest({
        "module": ("hash2.atonce64(data)", env),
        "C": ("lib.hash2_atonce(data, n, 0)", env),
        "stream": ("hash2.Stream(data).intdigest()", env),
        "xxh64": ("xxhash.xxh64_intdigest(data)", env),
        "xxh3": ("xxhash.xxh3_64_intdigest(data)", env),
    }, 20)
    gbps = {name: size / t / 1e9 for name, t in best.items()}
    print(f"\n1 MiB: hash2.atonce64 {gbps['module']:.1f} GB/s, the C library through ctypes "
          f"{gbps['C']:.1f} GB/s (module / C = {gbps['module'] / gbps['C']:.2f}), "
          f"hash2.Stream {gbps['stream']:.1f} GB/s, xxh64_intdigest {gbps['xxh64']:.1f} GB/s, "
          f"xxh3_64_intdigest {gbps['xxh3']:.1f} GB/s")


main()
