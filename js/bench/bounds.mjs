// SPDX-License-Identifier: MIT
// What bounds the package's throughput for a long input, piece by piece, in
// one Node process: the module's one-shot hash of bytes already in its
// memory (64 KiB, the input buffer, 16 times), the module's hash of 1 MiB
// through that buffer with no copy (its start, 15 pieces and its finish),
// the copy of a 1 MiB Uint8Array into the buffer 64 KiB at a time, the
// two together (what atonce64 of a long input does), and atonce64 of
// 1 MiB; beside them xxhash-wasm's h64Raw of 1 MiB (which copies it into
// its memory too). Fastest of 15 rounds, GB/s.
//   node bench/bounds.mjs
import { readFileSync } from "node:fs";

import xxhash from "xxhash-wasm";

import { atonce64 } from "hash2";
import { machine } from "./machine.mjs";

const { exports: x } = new WebAssembly.Instance(new WebAssembly.Module(readFileSync(new URL("../dist/hash2.wasm", import.meta.url))), {});
const size = x.input_size();
const input = new Uint8Array(x.memory.buffer, x.input(), size);
const mib = new Uint8Array(1 << 20).map((_, i) => (i * 7 + (i >> 11)) & 0xff);
input.set(mib.subarray(0, size));
const { h64Raw } = await xxhash();

// Each case hashes or copies 1 MiB in all.
const times = 1048576 / size;
const pieces = (copy, hash) => () => {
  if (hash) x.pieces_start(BigInt(mib.length), 0n);
  for (let i = 0; i < times; i++) {
    if (copy) input.set(mib.subarray(i * size, (i + 1) * size));
    if (hash) i < times - 1 ? x.pieces_absorb(size) : x.pieces_finish64(size);
  }
};
const cases = [
  ["the module's one-shot hash of 64 KiB in its memory, 16 times", () => { for (let i = 0; i < times; i++) x.h64(size, 0n); }],
  ["the module's hash of 1 MiB through its buffer, no copy", pieces(false, true)],
  ["copying 1 MiB into the module, 64 KiB at a time (Uint8Array.set)", pieces(true, false)],
  ["the two: the hash of 1 MiB copied in", pieces(true, true)],
  ["atonce64 of 1 MiB", () => atonce64(mib)],
  ["xxhash-wasm h64Raw of 1 MiB", () => h64Raw(mib)],
];
const best = cases.map(() => Infinity);
for (let round = 0; round < 15; round++) {
  cases.forEach(([, f], i) => {
    const start = performance.now();
    for (let k = 0; k < 20; k++) f();
    best[i] = Math.min(best[i], (performance.now() - start) / 20);
  });
}
console.log(`${machine()}\n\n| piece | GB/s |\n|---|---:|`);
cases.forEach(([name], i) => console.log(`| ${name} | ${(1048576 / (best[i] * 1e6)).toFixed(2)} |`));
