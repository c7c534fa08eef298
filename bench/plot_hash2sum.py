#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Draws bench/hash2sum_bench.py's figures: one panel per case, the fastest
wall time of each command as a bar, its peak memory written beside it.

usage: bench/plot_hash2sum.py RESULTS.json CHART.png   (needs python3-matplotlib)
"""
import json
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after choosing the backend)

COLOURS = {"hash2sum -j 4": "#1f77b4", "hash2sum -j 1": "#aec7e8", "xxhsum -H2": "#555555",
           "b3sum": "#d62728", "sha256sum": "#bbbbbb"}
HATCHES = {"hash2sum -j 4": "", "hash2sum -j 1": "//", "xxhsum -H2": "..", "b3sum": "xx",
           "sha256sum": "\\\\"}


def main():
    results = json.load(open(sys.argv[1]))
    meta, cases = results["meta"], results["cases"]
    fig, axes = plt.subplots(1, len(cases), figsize=(4.2 * len(cases), 4.6))
    for ax, (title, rows) in zip(axes, cases.items()):
        scale, unit = (1e3, "ms") if max(r["min_s"] for r in rows) < 0.05 else (1, "s")
        for i, r in enumerate(rows):
            value = r["min_s"] * scale
            ax.bar(i, value, color=COLOURS.get(r["command"], "#2ca02c"),
                   hatch=HATCHES.get(r["command"], ""), edgecolor="black", linewidth=0.5,
                   label=r["command"])
            ax.annotate(f"{r['peak_kib'] / 1024:.0f} MiB", (i, value), ha="center",
                        va="bottom", fontsize=7, xytext=(0, 2), textcoords="offset points")
        ax.set_title(title, fontsize=10)
        ax.set_xticks([])
        ax.set_ylabel(f"wall time, fastest run ({unit}); lower is faster")
        ax.set_xlabel("command (peak memory above each bar)")
    handles, labels = axes[0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=len(labels), fontsize=9)
    fig.suptitle(f"hash2sum beside its peers: {meta['cpu']}, CPUs {meta['cpus']} "
                 f"(load {meta['load_before']}), {meta['date']}", fontsize=10)
    fig.tight_layout(rect=(0, 0.07, 1, 0.95))
    fig.savefig(sys.argv[2], dpi=100)


if __name__ == "__main__":
    main()
