#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The block loop of each x86-64 build, as machine code and as llvm-mca models it.

    bench/loop_model.py [--cpus CPU,...] [--listing DIR] NAME=PATH/libhash2.so ...

For each build, takes the aligned family's block loop out of the library's
disassembly (the longest backward branch of absorb_many_blocks), and prints
its instruction count and llvm-mca's cycles per 32-byte block for each CPU
model (LLVM's scheduling models, not measurements: they tell loop shapes
apart on cores that are not at hand). --listing writes each loop to
DIR/NAME.s, for comparing builds side by side. Needs objdump and llvm-mca
(Debian's binutils and llvm).
"""

import argparse
import re
import shutil
import subprocess
import sys
from pathlib import Path

DEFAULT_CPUS = "znver3,znver2,rocketlake,skylake"
LOOP_FUNCTION = re.compile(r"<.*absorb_many_blocks<[^,<>]*aligned_fetch, unsigned char>.*>:$")
INSTRUCTION = re.compile(r"\s*([0-9a-f]+):\s+(.*)")
BRANCH = re.compile(r"j\w+\s+([0-9a-f]+)\b")


def block_loop(library: str) -> list[str]:
    """The instructions of the library's block loop, the branch back excluded."""
    listing = subprocess.run(
        ["objdump", "-d", "-C", "--no-show-raw-insn", "-M", "intel", library],
        check=True, capture_output=True, text=True).stdout
    instructions, inside = [], False
    for line in listing.splitlines():
        if LOOP_FUNCTION.search(line):
            inside = True
        elif inside and not line.strip():
            break
        elif inside and (m := INSTRUCTION.match(line)):
            instructions.append((int(m.group(1), 16), m.group(2).split("<")[0].strip()))
    loops = [(int(m.group(1), 16), address) for address, text in instructions
             if (m := BRANCH.match(text)) and int(m.group(1), 16) < address]
    if not loops:
        sys.exit(f"loop_model: no block loop found in {library}")
    start, end = max(loops, key=lambda loop: loop[1] - loop[0])
    return [text for address, text in instructions if start <= address < end]


def cycles_per_block(mca: str, loop: list[str], cpu: str) -> float:
    iterations = 1000
    report = subprocess.run(
        [mca, f"-mcpu={cpu}", f"-iterations={iterations}"],
        input=".intel_syntax noprefix\n" + "\n".join(loop) + "\n",
        check=True, capture_output=True, text=True).stdout
    total = int(re.search(r"Total Cycles:\s+(\d+)", report).group(1))
    blocks = sum(text.startswith("imul") for text in loop) // 2
    return total / (iterations * blocks)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpus", default=DEFAULT_CPUS)
    parser.add_argument("--listing", type=Path)
    parser.add_argument("builds", nargs="+", metavar="NAME=LIBRARY")
    args = parser.parse_args()

    mca = shutil.which("llvm-mca") or shutil.which("llvm-mca-14")
    if mca is None:
        sys.exit("loop_model: needs llvm-mca (Debian package llvm)")
    cpus = args.cpus.split(",")
    if args.listing:
        args.listing.mkdir(parents=True, exist_ok=True)

    print("| build | instructions a pass | " + " | ".join(cpus) + " |")
    print("|---|---:|" + "---:|" * len(cpus))
    for spec in args.builds:
        name, _, library = spec.partition("=")
        loop = block_loop(library)
        if args.listing:
            (args.listing / f"{name}.s").write_text("\n".join(loop) + "\n")
        figures = " | ".join(f"{cycles_per_block(mca, loop, cpu):.2f}" for cpu in cpus)
        print(f"| {name} | {len(loop)} | {figures} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
