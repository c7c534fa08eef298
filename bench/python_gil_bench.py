#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What one busy thread costs a hash2.atonce64 call: the call alone, and
beside a thread that computes in Python. A call that gives up the GIL (1 MiB
and more) waits to get it back until the busy thread's switch interval
(sys.getswitchinterval(), 5 ms) ends; shorter inputs keep the GIL and do not
wait. Median and slowest of CALLS calls, in microseconds.

usage: bench/python_gil_bench.py     (python/bench.sh installs the package and runs it)
"""
import statistics
import sys
import threading
import time

import hash2

CALLS = 40
SIZES = [("4 KiB", 4 << 10), ("64 KiB", 64 << 10), ("1 MiB", 1 << 20), ("16 MiB", 16 << 20)]


def timings(data):
    out = []
    for _ in range(CALLS):
        start = time.perf_counter()
        hash2.atonce64(data)
        out.append((time.perf_counter() - start) * 1e6)
        time.sleep(0.001)  # a new switch interval for each call
    return out


def busy(stop):
    x = 0
    while not stop.is_set():
        x += 1


def main():
    print(f"Python {sys.version.split()[0]}, switch interval "
          f"{sys.getswitchinterval() * 1e3:g} ms; median (slowest) of {CALLS} calls, µs\n")
    print("| input | GIL | alone | beside one busy thread |")
    print("|---:|---|---:|---:|")
    for name, size in SIZES:
        data = bytes(size)
        alone = timings(data)
        stop = threading.Event()
        worker = threading.Thread(target=busy, args=(stop,))
        worker.start()
        try:
            beside = timings(data)
        finally:
            stop.set()
            worker.join()
        gil = "given up" if size >= 1 << 20 else "held"
        print(f"| {name} | {gil} | {statistics.median(alone):.1f} ({max(alone):.1f}) "
              f"| {statistics.median(beside):.1f} ({max(beside):.1f}) |")


main()
