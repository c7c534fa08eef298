#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""hash2sum beside xxhsum -H2, b3sum and sha256sum, in one run on one machine.

usage: bench/hash2sum_bench.py [--hash2sum PATH] [--cpus LIST] [--runs N]
                               [--big-gib N] [--pipe-gib N] [--files N]
                               [--json PATH] [--work DIR]

Cases, all from the page cache: --files files of 1 to 64 KiB (20,000), one
file of --big-gib GiB (4), --pipe-gib GiB (1) through a pipe from `head -c`,
and one small file (the whole run of a process, timed by hyperfine over 1000
runs). Every command runs pinned
to the CPUs of --cpus with taskset (default: the last four this process may
run on, for -j 4 and b3sum's own threads); wall time is the fastest and the median of --runs runs
(default 5), peak memory /usr/bin/time's maximum resident set size of one
more run. Prints the tables in Markdown, with the ratios of hash2sum -j 4
to each peer, the machine and its load; --json writes the figures for
bench/plot_hash2sum.py. No figure is judged: this prints, it does not test.
"""
import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import time


def cpu_line():
    info = {}
    with open("/proc/cpuinfo") as f:
        for line in f:
            key, _, value = line.partition(":")
            info.setdefault(key.strip(), value.strip())
    return (f"{info.get('vendor_id', '?')} {info.get('model name', '?')}, family "
            f"{info.get('cpu family', '?')} model {info.get('model', '?')}")


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def version(command):
    out = subprocess.run(command, capture_output=True, text=True)
    return (out.stdout or out.stderr).strip().splitlines()[0]


def default_cpus():
    """The last four CPUs this process may run on (all, if fewer)."""
    return ",".join(str(c) for c in sorted(os.sched_getaffinity(0))[-4:])


def make_files(work, count):
    """count files of 1 to 64 KiB in directories of 1000, and their names."""
    rng = random.Random(46)
    block = rng.randbytes(64 << 10)
    names = []
    for i in range(count):
        folder = os.path.join(work, "small", f"{i // 1000:02d}")
        os.makedirs(folder, exist_ok=True)
        name = os.path.join("small", f"{i // 1000:02d}", f"{i:05d}")
        with open(os.path.join(work, name), "wb") as f:
            f.write(block[:rng.randint(1 << 10, 64 << 10)])
        names.append(name)
    return names


def make_big(path, gib):
    """A file of gib GiB, written from a 16 MiB random block, so it stays in
    the page cache."""
    block = random.Random(47).randbytes(16 << 20)
    with open(path, "wb") as f:
        for _ in range((gib << 30) // len(block)):
            f.write(block)


def timed(argv, cwd, stdin_command=None):
    """Wall seconds of one run of argv (after stdin_command | ...)."""
    # Standard error is dropped: xxhsum draws its progress there.
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    start = time.perf_counter()
    if stdin_command is None:
        subprocess.run(argv, cwd=cwd, **quiet)
    else:
        feeder = subprocess.Popen(stdin_command, cwd=cwd, stdout=subprocess.PIPE)
        subprocess.run(argv, cwd=cwd, stdin=feeder.stdout, **quiet)
        feeder.stdout.close()
        feeder.wait()
    return time.perf_counter() - start


def peak_kib(argv, cwd, stdin_command=None):
    """/usr/bin/time's maximum resident set size of argv, in KiB."""
    report = os.path.join(cwd, "peak")
    command = ["/usr/bin/time", "-f", "%M", "-o", report] + argv
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
    if stdin_command is None:
        subprocess.run(command, cwd=cwd, **quiet)
    else:
        feeder = subprocess.Popen(stdin_command, cwd=cwd, stdout=subprocess.PIPE)
        subprocess.run(command, cwd=cwd, stdin=feeder.stdout, **quiet)
        feeder.stdout.close()
        feeder.wait()
    with open(report) as f:
        return int(f.read().strip().splitlines()[-1])


def measure(name, argv, cwd, runs, stdin_command=None):
    timed(argv, cwd, stdin_command)  # a first run settles the page cache
    times = [timed(argv, cwd, stdin_command) for _ in range(runs)]
    return {"command": name, "min_s": min(times), "median_s": statistics.median(times),
            "peak_kib": peak_kib(argv, cwd, stdin_command)}


def measure_start(name, argv, cwd, runs):
    """A whole run of a short command, timed by hyperfine without a shell."""
    out = os.path.join(cwd, "start.json")
    subprocess.run(["hyperfine", "-N", "--warmup", str(runs // 10), "--runs", str(runs),
                    "--style", "none", "--export-json", out, " ".join(argv)],
                   cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    with open(out) as f:
        r = json.load(f)["results"][0]
    return {"command": name, "min_s": r["min"], "median_s": r["median"],
            "peak_kib": peak_kib(argv, cwd)}


def table(title, rows, reference):
    ref = next(r for r in rows if r["command"] == reference)
    print(f"### {title}\n")
    print(f"| command | fastest (s) | median (s) | {reference} ÷ command, fastest | peak memory (MiB) |")
    print("|---|---:|---:|---:|---:|")
    for r in rows:
        print(f"| `{r['command']}` | {r['min_s']:.4f} | {r['median_s']:.4f} | "
              f"{r['min_s'] and ref['min_s'] / r['min_s']:.2f} | {r['peak_kib'] / 1024:.1f} |")
    print()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--hash2sum", default="build/release/bin/hash2sum")
    p.add_argument("--cpus", default=default_cpus())
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--files", type=int, default=20000)
    p.add_argument("--big-gib", type=int, default=4)
    p.add_argument("--pipe-gib", type=int, default=1)
    p.add_argument("--json")
    p.add_argument("--work", default="/tmp")
    o = p.parse_args()
    tool = os.path.abspath(o.hash2sum)
    need = o.big_gib + 1
    free = shutil.disk_usage(o.work).free >> 30
    if free < need:
        sys.exit(f"{o.work} has {free} GiB free; the files need {need}: pass a smaller --big-gib")
    work = os.path.join(o.work, f"hash2sum-bench-{os.getpid()}")
    os.makedirs(work)
    pin = ["taskset", "-c", o.cpus]
    try:
        names = make_files(work, o.files)
        make_big(os.path.join(work, "big"), o.big_gib)
        with open(os.path.join(work, "one"), "wb") as f:
            f.write(b"abc\n")
        meta = {"cpu": cpu_line(), "cpus": o.cpus, "load_before": load(),
                "date": time.strftime("%Y-%m-%d"), "kernel": os.uname().release,
                "versions": {"xxhsum": version(["xxhsum", "--version"]),
                             "b3sum": version(["b3sum", "--version"]),
                             "sha256sum": version(["sha256sum", "--version"]),
                             "hash2sum": version([tool, "--version"])}}
        peers = [("hash2sum -j 4", [tool, "-j", "4"]), ("hash2sum -j 1", [tool, "-j", "1"]),
                 ("xxhsum -H2", ["xxhsum", "-H2"]), ("b3sum", ["b3sum"]),
                 ("sha256sum", ["sha256sum"])]
        pipe = ["head", "-c", str(o.pipe_gib << 30), "big"]
        cases = {
            f"{o.files} files of 1-64 KiB": [
                measure(n, pin + a + names, work, o.runs) for n, a in peers],
            f"one file of {o.big_gib} GiB": [
                measure(n, pin + a + ["big"], work, o.runs) for n, a in peers],
            f"{o.pipe_gib} GiB through a pipe": [
                measure(n, pin + a, work, o.runs, pipe) for n, a in peers],
            "one file of 4 bytes (a whole run)": [
                measure_start(n, pin + a + ["one"], work, 1000) for n, a in peers],
        }
        meta["load_after"] = load()
    finally:
        shutil.rmtree(work)

    print(f"CPU: {meta['cpu']}; commands pinned to CPUs {meta['cpus']} (taskset); "
          f"load average {meta['load_before']} before, {meta['load_after']} after; "
          f"Linux {meta['kernel']}; {meta['date']}")
    print("; ".join(meta["versions"].values()))
    print()
    for title, rows in cases.items():
        table(title, rows, "xxhsum -H2")
        ours = rows[0]
        print("hash2sum -j 4 against each, fastest runs: " + ", ".join(
            f"{r['command']} {r['min_s'] / ours['min_s']:.2f}×" for r in rows[1:]) + "\n")
    if o.json:
        with open(o.json, "w") as f:
            json.dump({"meta": meta, "cases": cases}, f, indent=1)


if __name__ == "__main__":
    main()
