#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Draws the benchmark matrix's charts from the JSON file it writes.

usage: bench/plot.py RESULTS.json PREFIX

Writes PREFIX-short-keys.png (ns per call against key length, throughput and
latency, every build beside XXH64 and XXH3), PREFIX-bulk.png (GB/s against
input size for the -O3 builds, their stream in 4 KiB pieces, XXH64 and XXH3,
with bytes per cycle on the right-hand axis) and PREFIX-ratios.png (the bulk
ratios of every build against XXH3 and XXH64). Needs python3-matplotlib.
"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after choosing the backend)

# Series told apart by line style and marker as well as colour, so that the
# charts read in greyscale print.
STYLES = {
    "g++-O2": ("#1f77b4", "-", "o"),
    "g++-O3": ("#1f77b4", "--", "s"),
    "g++-Os": ("#1f77b4", ":", "^"),
    "clang++-O2": ("#d62728", "-", "D"),
    "clang++-O3": ("#d62728", "--", "v"),
    "clang++-Os": ("#d62728", ":", "x"),
    "XXH64": ("#555555", "-.", "+"),
    "XXH3_64": ("#000000", "-", "*"),
}


def label(name):
    return name.replace("-O", " -O")


def style(name):
    return STYLES.get(name, ("#2ca02c", "-", "."))


def save(fig, path):
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def cpu_title(results):
    cpu = results["cpu"]
    meta = results["meta"]
    compilers = ", ".join(f"{name} {meta[name]}" for name in ("g++", "clang++") if name in meta)
    return (f"{cpu['model']} (family {cpu['family']}, model {cpu['model_number']}, "
            f"{cpu['ghz']:.2f} GHz); {compilers}")


def short_keys(results, path):
    names = results["contenders"]
    fig, axes = plt.subplots(1, 2, figsize=(13, 5.2), sharey=True)
    for ax, key, what in ((axes[0], "short_throughput_ns", "throughput: independent calls"),
                          (axes[1], "short_latency_ns", "latency: each call seeded with the last")):
        rows = results[key]
        lengths = list(range(len(rows)))
        for c, name in enumerate(names):
            colour, line, marker = style(name)
            ax.plot(lengths, [row[c] for row in rows], color=colour, linestyle=line,
                    marker=marker, markersize=4, linewidth=1.3, label=label(name))
        ax.set_title(what)
        ax.set_xlabel("key length (bytes)")
        ax.set_xlim(0, len(rows) - 1)
        ax.grid(True, alpha=0.3)
    axes[0].set_ylabel("ns per call (fastest round)")
    axes[0].set_ylim(bottom=0)
    axes[1].legend(loc="upper left", fontsize=8, ncol=2)
    fig.suptitle(f"Short keys, ns per call\n{cpu_title(results)}", fontsize=10)
    save(fig, path)


def bulk(results, path):
    names = results["contenders"]
    builds = results["builds"]
    ghz = results["cpu"]["ghz"]
    rows = [row for row in results["bulk"] if row["offset"] == 0]
    sizes = [row["size"] for row in rows]
    fig, ax = plt.subplots(figsize=(10, 5.5))
    series = []
    for name in ("g++-O3", "clang++-O3", "XXH64", "XXH3_64"):
        if name in names:
            c = names.index(name)
            series.append((label(name) + " one-shot", style(name),
                           [row["one_shot_ns"][c] for row in rows]))
    for name in ("g++-O3", "clang++-O3"):
        if name in builds:
            b = builds.index(name)
            marker = style(name)[2]
            series.append((label(name) + " stream, 4 KiB pieces",
                           ("#9467bd" if name.startswith("g++") else "#ff7f0e", ":", marker),
                           [row["pieces_4k_ns"][b] for row in rows]))
    for text, (colour, line, marker), ns in series:
        ax.plot(sizes, [size / t for size, t in zip(sizes, ns)], color=colour, linestyle=line,
                marker=marker, linewidth=1.5, label=text)
    ax.set_xscale("log", base=2)
    ax.set_xticks(sizes)
    ax.set_xticklabels([f"{s >> 20} MiB" if s >= 1 << 20 else f"{s >> 10} KiB" if s >= 1024
                        else f"{s} B" for s in sizes])
    ax.set_xlabel("input size (log scale)")
    ax.set_ylabel("GB/s (fastest round)")
    ax.set_ylim(bottom=0)
    ax.grid(True, alpha=0.3)
    right = ax.secondary_yaxis("right", functions=(lambda g: g / ghz, lambda b: b * ghz))
    right.set_ylabel(f"bytes per cycle (at {ghz:.2f} GHz)")
    ax.legend(loc="upper left", fontsize=8)
    ax.set_title(f"Bulk input, aligned\n{cpu_title(results)}", fontsize=10)
    save(fig, path)


def ratios(results, path):
    names = results["contenders"]
    builds = results["builds"]
    x64, x3 = names.index("XXH64"), names.index("XXH3_64")
    big = [row for row in results["bulk"] if row["size"] in (65536, 1 << 20)]

    def worst(b, peer, offset):
        return min(row["one_shot_ns"][peer] / row["one_shot_ns"][b]
                   for row in big if row["offset"] == offset)

    groups = [("× XXH3, aligned", lambda b: worst(b, x3, 0), "//"),
              ("× XXH3, one byte off", lambda b: worst(b, x3, 1), ".."),
              ("× XXH64, aligned", lambda b: worst(b, x64, 0), "")]
    fig, ax = plt.subplots(figsize=(10, 5))
    width = 0.26
    for g, (text, value, hatch) in enumerate(groups):
        xs = [i + (g - 1) * width for i in range(len(builds))]
        values = [value(b) for b in range(len(builds))]
        bars = ax.bar(xs, values, width, label=text, hatch=hatch, edgecolor="black",
                      color=("#bbbbbb", "#eeeeee", "#666666")[g])
        for bar, v in zip(bars, values):
            ax.text(bar.get_x() + bar.get_width() / 2, v + 0.02, f"{v:.2f}", ha="center",
                    fontsize=7)
    ax.axhline(1.0, color="black", linewidth=1.2, label="1.0: as fast as the peer")
    ax.set_xticks(range(len(builds)))
    ax.set_xticklabels([label(b) for b in builds])
    ax.set_xlabel("build of hash2")
    ax.set_ylabel("throughput over the peer's (64 KiB and 1 MiB, the lower)")
    # Headroom above the tallest bar for the legend, which spans the top.
    ax.set_ylim(0, max(2.0, ax.get_ylim()[1]) * 1.2)
    ax.legend(loc="upper center", fontsize=8, ncol=4)
    ax.set_title(f"Bulk speed against XXH3 and XXH64\n{cpu_title(results)}", fontsize=10)
    save(fig, path)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2])
    with open(sys.argv[1], encoding="utf-8") as data:
        results = json.load(data)
    prefix = sys.argv[2]
    for name, draw in (("short-keys", short_keys), ("bulk", bulk), ("ratios", ratios)):
        draw(results, f"{prefix}-{name}.png")
        print(f"{prefix}-{name}.png")


main()
