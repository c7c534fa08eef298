#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Runs the hash benchmarks once, every peer interleaved with the others, and
prints one Markdown table: time and throughput of hash2 per size and
alignment, with throughput ratios to xxHash's functions on the same buffers.

usage: bench/compare.py [BENCH_BINARY] [--repetitions N] [--filter REGEX]
"""
import argparse
import json
import subprocess
import sys
import tempfile

PEERS = ["hash2_atonce", "hash2_atonce128", "hash2_stream", "hash2_stream_4k",
         "XXH64", "XXH3_64", "XXH3_128"]


def run(binary, repetitions, benchmark_filter):
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run(
            [binary, f"--benchmark_filter={benchmark_filter}",
             f"--benchmark_repetitions={repetitions}",
             "--benchmark_enable_random_interleaving=true",
             "--benchmark_min_time=0.02",
             f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
            check=True, stdout=subprocess.DEVNULL)
        report = json.load(open(out.name))
    times = {}  # the fastest repetition of each benchmark, ns
    for b in report["benchmarks"]:
        if b.get("run_type") == "iteration":
            name, size, alignment = b["run_name"].split("/")
            key = (name, int(size), alignment)
            times[key] = min(times.get(key, float("inf")), b["real_time"])
    return report["context"], times


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", nargs="?", default="build/bench/bench/hash_bench")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--filter", default=".")
    args = parser.parse_args()
    context, t = run(args.binary, args.repetitions, args.filter)

    def gbps(key):
        return key[1] / t[key] if key in t and t[key] > 0 else float("nan")

    def ratio(ours, peer):
        return t[peer] / t[ours] if ours in t and peer in t else float("nan")

    print(f"{context.get('num_cpus')} CPUs at {context.get('mhz_per_cpu')} MHz, "
          f"{args.repetitions} repetitions interleaved, fastest kept; "
          "ratios are throughput over the peer's (above 1: hash2 faster).\n")
    print("| size | input | atonce ns | atonce GB/s | ×XXH64 | ×XXH3_64 | atonce128 GB/s "
          "| ×XXH3_128 | stream GB/s | stream 4K GB/s | 4K pieces / one-shot |")
    print("|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    sizes = sorted({size for (_, size, _) in t})
    for alignment in ("aligned", "offset1"):
        for size in sizes:
            k = lambda name: (name, size, alignment)
            if k("hash2_atonce") not in t:
                continue
            print(f"| {size} | {alignment} | {t[k('hash2_atonce')]:.2f} "
                  f"| {gbps(k('hash2_atonce')):.2f} "
                  f"| {ratio(k('hash2_atonce'), k('XXH64')):.2f} "
                  f"| {ratio(k('hash2_atonce'), k('XXH3_64')):.2f} "
                  f"| {gbps(k('hash2_atonce128')):.2f} "
                  f"| {ratio(k('hash2_atonce128'), k('XXH3_128')):.2f} "
                  f"| {gbps(k('hash2_stream')):.2f} | {gbps(k('hash2_stream_4k')):.2f} "
                  f"| {ratio(k('hash2_stream_4k'), k('hash2_atonce')):.2f} |")
    aligned = [s for s in sizes if ("hash2_atonce", s, "offset1") in t]
    if aligned:
        print("\nOne byte past alignment over aligned, hash2_atonce throughput: " + ", ".join(
            f"{s}: {t[('hash2_atonce', s, 'aligned')] / t[('hash2_atonce', s, 'offset1')]:.2f}"
            for s in aligned if s >= 64))


if __name__ == "__main__":
    sys.exit(main())
