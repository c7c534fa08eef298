#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Draws bench/hash2sum_bench.py's figures: one panel per case, each
command's speed beside xxhsum -H2's (xxhsum's fastest wall time over the
command's), with its fastest time and peak memory written above the bar.

usage: bench/plot_hash2sum.py RESULTS.json CHART.png   (needs python3-matplotlib)
"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after choosing the backend)

REFERENCE = "xxhsum -H2"
# Told apart by hatching as well as colour, so that the chart reads in
# greyscale print.
STYLES = {"hash2sum -j 4": ("#1f77b4", ""), "hash2sum -j 1": ("#aec7e8", "//"),
          "xxhsum -H2": ("#555555", ".."), "b3sum": ("#d62728", "xx"),
          "sha256sum": ("#bbbbbb", "\\\\")}


def reference_time(rows):
    return next(r for r in rows if r["command"] == REFERENCE)["min_s"]


def seconds(value):
    return f"{value * 1e3:.1f} ms" if value < 0.1 else f"{value:.2f} s"


def main():
    results = json.load(open(sys.argv[1]))
    meta, cases = results["meta"], results["cases"]
    fig, axes = plt.subplots(1, len(cases), figsize=(4.3 * len(cases), 4.8), sharey=True)
    for ax, (title, rows) in zip(axes, cases.items()):
        reference = reference_time(rows)
        for i, r in enumerate(rows):
            colour, hatch = STYLES.get(r["command"], ("#2ca02c", ""))
            speed = reference / r["min_s"]
            ax.bar(i, speed, color=colour, hatch=hatch, edgecolor="black", linewidth=0.5,
                   label=r["command"])
            ax.annotate(f"{seconds(r['min_s'])}\n{r['peak_kib'] / 1024:.0f} MiB", (i, speed),
                        ha="center", va="bottom", fontsize=7, xytext=(0, 2),
                        textcoords="offset points")
        ax.axhline(1.0, color="black", linewidth=0.8, linestyle="--")
        ax.set_title(title, fontsize=10)
        ax.set_xticks([])
        ax.set_xlabel("command (fastest wall time and peak memory above each bar)", fontsize=8)
    axes[0].set_ylabel(f"speed ÷ {REFERENCE}'s (its wall time ÷ the command's; higher is faster)",
                       fontsize=8)
    top = max(reference_time(rows) / r["min_s"] for rows in cases.values() for r in rows)
    axes[0].set_ylim(0, top * 1.25)
    handles, labels = axes[0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=len(labels), fontsize=9)
    fig.suptitle(f"hash2sum beside its peers, files in the page cache: {meta['cpu']}, "
                 f"pinned to CPUs {meta['cpus']} (load {meta['load_before']}), {meta['date']}",
                 fontsize=10)
    fig.tight_layout(rect=(0, 0.07, 1, 0.95))
    fig.savefig(sys.argv[2], dpi=100)


if __name__ == "__main__":
    main()
