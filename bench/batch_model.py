#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The batch functions' per-key loops as machine code: multiplies, loads and instructions.

    bench/batch_model.py [--mca CPU] NAME=PATH/libhash2.a ...

For each build, takes every innermost loop of the batch code (src/batch*.cpp)
that multiplies out of the library's disassembly, groups them by result
width and by their widening (64 x 64 -> 128: mul, mulx) and plain (imul)
multiplies a pass, and prints each group's number of loops (one per shape,
layout and seed source), loads (instructions that read memory) and
instructions a pass. A pass of a per-shape loop is one key of that shape, or
as many keys as the loop interleaves; its multiplies are those of
bench/batch_bound.hpp where the code does only what the hash needs (long
keys' passes hold three unrolled block rounds, of which a key of 33 to 63
bytes runs one). With --mca, adds
llvm-mca's cycles a pass for that CPU model (a scheduling model, not a
measurement). Needs objdump (binutils) and for --mca llvm-mca (llvm).
"""

import argparse
import re
import shutil
import subprocess
import sys

FUNCTION = re.compile(r"^[0-9a-f]+ <(.*)>:$")
INSTRUCTION = re.compile(r"\s*([0-9a-f]+):\s+(.*)")
BRANCH = re.compile(r"j\w+\s+([0-9a-f]+)\b")
RESULT = re.compile(r"(one_word|two_words)")
BATCH_CODE = re.compile(r"hash_(?:run|chunk|keys|shape|offsets|fixed|pointers)|batch_kernel|keys_of_shape")


def functions(library: str):
    """(name, [(address, text)]) for each function of the library."""
    listing = subprocess.run(
        ["objdump", "-d", "--no-show-raw-insn", "-M", "intel", library],
        check=True, capture_output=True, text=True).stdout
    name, body = None, []
    for line in listing.splitlines():
        if m := FUNCTION.match(line):
            if name:
                yield name, body
            name, body = m.group(1), []
        elif name and (m := INSTRUCTION.match(line)):
            body.append((int(m.group(1), 16), m.group(2).split("<")[0].strip()))
    if name:
        yield name, body


def innermost_loops(body):
    """The instruction texts of each loop with no loop inside it, branch back included."""
    loops = [(int(m.group(1), 16), address) for address, text in body
             if (m := BRANCH.match(text)) and int(m.group(1), 16) < address]
    inner = [(s, e) for s, e in loops
             if not any((s, e) != (s2, e2) and s <= s2 and e2 <= e for s2, e2 in loops)]
    return [[text for address, text in body if start <= address <= end] for start, end in inner]


def counts(loop):
    wide = sum(bool(re.match(r"(mul|mulx)\s", t)) for t in loop)
    plain = sum(t.startswith("imul") for t in loop)
    loads = sum("PTR [" in t and not t.startswith(("lea", "nop"))
                and not re.match(r"mov\w*\s+\w+ PTR \[", t) for t in loop)
    return wide, plain, loads, len(loop)


def mca_cycles(mca, loop, cpu):
    iterations = 200
    report = subprocess.run(
        [mca, f"-mcpu={cpu}", f"-iterations={iterations}"],
        input=".intel_syntax noprefix\n" + "\n".join(loop) + "\n",
        capture_output=True, text=True).stdout
    found = re.search(r"Total Cycles:\s+(\d+)", report)
    return int(found.group(1)) / iterations if found else float("nan")


def span(values, form):
    low, high = format(values[0], form), format(values[-1], form)
    return low if low == high else f"{low}-{high}"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mca", metavar="CPU")
    parser.add_argument("builds", nargs="+", metavar="NAME=LIBRARY")
    args = parser.parse_args()
    mca = None
    if args.mca:
        mca = shutil.which("llvm-mca") or shutil.which("llvm-mca-14")
        if mca is None:
            sys.exit("batch_model: needs llvm-mca (Debian package llvm)")

    print("| build | result | widening | plain | loops | loads | instructions |"
          + (f" llvm-mca {args.mca} cycles |" if mca else ""))
    print("|---|---|---:|---:|---:|---:|---:|" + ("---:|" if mca else ""))
    for spec in args.builds:
        name, _, library = spec.partition("=")
        groups = {}
        for function, body in functions(library):
            if not BATCH_CODE.search(function):
                continue
            result = RESULT.search(function)
            for loop in innermost_loops(body):
                wide, plain, loads, size = counts(loop)
                if wide > 0:
                    key = (result.group(1) if result else "?", wide, plain)
                    groups.setdefault(key, []).append((loads, size, loop))
        for (result, wide, plain), loops in sorted(groups.items()):
            loads = sorted(l for l, _, _ in loops)
            sizes = sorted(n for _, n, _ in loops)
            extra = ""
            if mca:
                cycles = sorted(mca_cycles(mca, loop, args.mca) for _, _, loop in loops)
                extra = f" {span(cycles, '.1f')} |"
            print(f"| {name} | {result} | {wide} | {plain} | {len(loops)} | "
                  f"{span(loads, 'd')} | {span(sizes, 'd')} |{extra}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
