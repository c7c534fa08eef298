// SPDX-License-Identifier: MIT
// What bounds the package's throughput for a long input, piece by piece, in
// one Node process: the module's one-shot hash of bytes already in its
// memory (64 KiB, the input buffer), the copy of 64 KiB from a
// Uint8Array into that buffer, the two together (what atonce64 of a long
// input does, a piece at a time), and atonce64 of 1 MiB; beside them
// xxhash-wasm's h64Raw of 1 MiB. Fastest of 15 rounds, GB/s.
//   node bench/bounds.mjs
import { readFileSync } from "node:fs";

import xxhash from "xxhash-wasm";

import { atonce64 } from "hash2";
import { machine } from "./machine.mjs";

const { exports: x } = new WebAssembly.Instance(new WebAssembly.Module(readFileSync(new URL("../dist/hash2.wasm", import.meta.url))), {});
const size = x.input_size();
const input = new Uint8Array(x.memory.buffer, x.input(), size);
const mib = new Uint8Array(1 << 20).map((_, i) => (i * 7 + (i >> 11)) & 0xff);
const piece = mib.subarray(0, size);
input.set(piece);
const { h64Raw } = await xxhash();

// Each case hashes or copies 1 MiB in all.
const times = 1048576 / size;
const cases = [
  ["the module's hash of 64 KiB in its memory", () => { for (let i = 0; i < times; i++) x.h64(size, 0n); }],
  ["copying 64 KiB into the module (Uint8Array.set)", () => { for (let i = 0; i < times; i++) input.set(piece); }],
  ["the two, a piece at a time", () => { for (let i = 0; i < times; i++) { input.set(piece); x.h64(size, 0n); } }],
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
