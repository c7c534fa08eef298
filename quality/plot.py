#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Draws the quality battery's charts from the JSON file it writes.

usage: quality/plot.py RESULTS.json OUT_DIR

Writes into OUT_DIR:
  avalanche.png        the avalanche heat maps: P(output bit flips) - 0.5 for
                       every (input bit, output bit), one panel per hash and
                       key length, with a colour bar
  avalanche-worst.png  the worst avalanche bias against key length, per
                       hash, beside the thresholds an ideal function exceeds
                       with probability 0.1 %
  collisions.png       collisions per structured key set and hash, full
                       result and low 32 bits, beside the birthday expectation
Needs python3-matplotlib.
"""
import json
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after choosing the backend)

# One style per hash, told apart by marker and line as well as colour.
STYLES = [
    ("#1f77b4", "-", "o"), ("#1f77b4", "--", "s"), ("#2ca02c", "-", "^"),
    ("#2ca02c", "--", "v"), ("#d62728", "-.", "D"), ("#555555", ":", "x"),
    ("#000000", "-", "*"), ("#000000", "--", "+"),
]


def subtitle(results):
    return " (smoke run: few keys, figures not meaningful)" if results["smoke"] else ""


def heat_maps(results, path):
    maps = results["heat_maps"]
    hashes = list(dict.fromkeys(m["hash"] for m in maps))
    lengths = sorted({m["length"] for m in maps})
    fig, axes = plt.subplots(len(hashes), len(lengths), figsize=(4.4 * len(lengths) + 1.5,
                                                                 3.6 * len(hashes)),
                             squeeze=False, constrained_layout=True)
    # The size of the bias, white (none) to black: readable in greyscale.
    scale = 0.02
    image = None
    for m in maps:
        ax = axes[hashes.index(m["hash"])][lengths.index(m["length"])]
        rows = [m["bias"][i * m["output_bits"]:(i + 1) * m["output_bits"]]
                for i in range(m["input_bits"])]
        columns = [[abs(v) for v in col] for col in zip(*rows)]  # output bits down
        image = ax.imshow(columns, aspect="auto", cmap="magma_r", vmin=0, vmax=scale,
                          interpolation="nearest")
        ax.set_title(f"{m['hash']}, {m['length']}-byte keys ({m['keys']} keys)", fontsize=9)
        ax.set_xlabel("input bit flipped")
        ax.set_ylabel("output bit")
    bar = fig.colorbar(image, ax=axes, shrink=0.9)
    bar.set_label("|P(output bit flips) − 0.5|  (ideal: 0 plus noise)")
    fig.suptitle("Avalanche: how far each output bit is from flipping half the time when one "
                 "input bit is flipped" + subtitle(results), fontsize=11)
    fig.savefig(path, dpi=90)
    plt.close(fig)


def worst_bias(results, path):
    aval = results["avalanche"]
    lengths = aval["lengths"]
    fig, ax = plt.subplots(figsize=(11, 5.5))
    for h, info in enumerate(results["hashes"]):
        colour, line, marker = STYLES[h % len(STYLES)]
        ax.plot(lengths, aval["worst_bias"][h], color=colour, linestyle=line, marker=marker,
                markersize=3, linewidth=1, label=info["name"])
    # The thresholds depend on the keys per length and the output's width.
    drawn = set()
    for h, info in enumerate(results["hashes"]):
        if info["bits"] in drawn:
            continue
        drawn.add(info["bits"])
        ax.plot(lengths, aval["threshold"][h], color="#999999",
                linestyle="-" if info["bits"] == 64 else "--", linewidth=2.5, alpha=0.7,
                label=f"threshold, {info['bits']}-bit results "
                      f"({100 * results['false_alarm']:.1f} % false alarm)")
    ax.set_xscale("log", base=2)
    ax.set_xticks([1, 2, 4, 8, 16, 32, 64, 128, 256, 1024])
    ax.set_xticklabels(["1", "2", "4", "8", "16", "32", "64", "128", "256", "1024"])
    ax.set_xlabel("key length (bytes, log scale)")
    ax.set_ylabel("worst |P(flip) − 0.5| over all bit pairs")
    ax.set_ylim(bottom=0)
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize=8, ncol=2)
    ax.set_title("Worst avalanche bias against key length" + subtitle(results), fontsize=11)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def collisions(results, path):
    sets = results["collisions"]
    hashes = results["hashes"]
    fig, axes = plt.subplots(1, 2, figsize=(14, 0.55 * len(sets) + 2.5), sharey=True)
    step = 0.8 / len(hashes)
    for ax, key, expected_key, what in (
            (axes[0], "full", "expected_full", "full result"),
            (axes[1], "low32", "expected_32", "low 32 bits")):
        for h, info in enumerate(hashes):
            colour, _, marker = STYLES[h % len(STYLES)]
            ys = [k - 0.4 + step * (h + 0.5) for k in range(len(sets))]
            xs = [s["per_hash"][h][key] for s in sets]
            ax.scatter(xs, ys, color=colour, marker=marker, s=22, label=info["name"], zorder=3)
            failed = [(x, y) for x, y, s in zip(xs, ys, sets) if not s["per_hash"][h]["pass"]]
            if failed:
                ax.scatter(*zip(*failed), facecolors="none", edgecolors="red", s=110,
                           linewidths=1.4, zorder=4, label="failed (p < 1e-6)")
        for k, s in enumerate(sets):
            expected = max(p[expected_key] for p in s["per_hash"])
            ax.vlines(expected, k - 0.45, k + 0.45, color="black", linewidth=2.2, zorder=2,
                      label="birthday expectation")
        ax.set_xscale("symlog", linthresh=1)
        ax.set_xlim(left=0)
        ax.set_xlabel(f"collisions among the {what} (0, then log scale)")
        ax.grid(True, axis="x", alpha=0.3)
        ax.set_title(what + (": the expectation is below 1e-6 for every set"
                             if key == "full" else ""), fontsize=10)
    axes[0].set_yticks(range(len(sets)))
    axes[0].set_yticklabels([f"{s['set']} ({s['keys']} keys)" for s in sets], fontsize=7)
    axes[0].invert_yaxis()
    handles, labels = axes[1].get_legend_handles_labels()
    for more_handles, more_labels in [axes[0].get_legend_handles_labels()]:
        handles += more_handles
        labels += more_labels
    unique = dict(zip(labels, handles))
    fig.legend(unique.values(), unique.keys(), fontsize=8, ncol=5, loc="lower center")
    fig.suptitle("Collisions on structured key sets, against the birthday expectation" +
                 subtitle(results), fontsize=11)
    fig.tight_layout(rect=(0, 0.07, 1, 1))
    fig.savefig(path, dpi=90)
    plt.close(fig)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[2])
    with open(sys.argv[1], encoding="utf-8") as data:
        results = json.load(data)
    for name, draw in (("avalanche.png", heat_maps), ("avalanche-worst.png", worst_bias),
                       ("collisions.png", collisions)):
        path = os.path.join(sys.argv[2], name)
        draw(results, path)
        print(path)


main()
