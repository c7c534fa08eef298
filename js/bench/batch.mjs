// SPDX-License-Identifier: MIT
// Many keys at once: one million short strings (4 to 32 ASCII characters)
// and one million 16-byte views (subarrays of one array, and each of its
// own buffer), hashed by atonce64Many, by a loop over
// atonce64 and by a loop over xxhash-wasm's h64 (strings) and h64Raw
// (views), and the strings by atonce128Many and a loop over atonce128 (the
// low word of each kept), in one Node process; fastest of the rounds,
// interleaved; prints a Markdown table.
//   node bench/batch.mjs [--quick]
import xxhash from "xxhash-wasm";

import { atonce64, atonce64Many, atonce128, atonce128Many } from "hash2";

import { machine } from "./machine.mjs";

const quick = process.argv.includes("--quick");
const count = quick ? 10_000 : 1_000_000;
const rounds = quick ? 1 : 7;

let x = 12345;
const next = () => (x = (Math.imul(x, 1664525) + 1013904223) >>> 0);
// Flat strings, as JSON.parse and TextDecoder make them.
const strings = Array.from({ length: count }, () =>
  String.fromCharCode(...Array.from({ length: 4 + (next() % 29) }, () => 0x21 + (next() % 94))),
);
const pool = new Uint8Array(16 * count).map(() => next() & 0xff);
const views = Array.from({ length: count }, (_, i) => pool.subarray(16 * i, 16 * i + 16));
// The same bytes, each key in a buffer of its own.
const separate = views.map((view) => view.slice());
const column = { data: pool, offsets: new Uint32Array(count + 1).map((_, i) => 16 * i) };

const { h64, h64Raw } = await xxhash();
const loop = (f) => (keys) => {
  const out = new BigUint64Array(keys.length);
  for (let i = 0; i < keys.length; i++) out[i] = f(keys[i]);
  return out;
};
const cases = [
  ["1M strings, 4-32 chars", strings, [
    ["atonce64Many(array)", atonce64Many],
    ["loop of atonce64", loop(atonce64)],
    ["loop of xxhash-wasm h64", loop(h64)],
  ]],
  ["the same, 128-bit", strings, [
    ["atonce128Many(array)", atonce128Many],
    ["loop of atonce128", loop(atonce128)],
  ]],
  ["1M 16-byte views", views, [
    ["atonce64Many(array)", atonce64Many],
    ["atonce64Many({ data, offsets })", () => atonce64Many(column)],
    ["loop of atonce64", loop(atonce64)],
    ["loop of xxhash-wasm h64Raw", loop(h64Raw)],
  ]],
  ["1M 16-byte views, each of its own buffer", separate, [
    ["atonce64Many(array)", atonce64Many],
    ["loop of atonce64", loop(atonce64)],
    ["loop of xxhash-wasm h64Raw", loop(h64Raw)],
  ]],
];

console.log(`${machine()}; ${count} keys, fastest of ${rounds} rounds`);
console.log();
console.log("| keys | call | ms | ns a key | speed-up of the first |");
console.log("|---|---|---:|---:|---:|");
for (const [name, keys, calls] of cases) {
  const best = calls.map(() => Infinity);
  for (let r = 0; r < rounds; r++) {
    calls.forEach(([, f], i) => {
      const start = performance.now();
      const out = f(keys);
      best[i] = Math.min(best[i], performance.now() - start);
      if (out.length % keys.length !== 0) throw new Error("wrong count");
    });
  }
  calls.forEach(([call], i) => {
    const ratio = (best[i] / best[0]).toFixed(2);
    console.log(`| ${name} | ${call} | ${best[i].toFixed(1)} | ${((best[i] * 1e6) / count).toFixed(1)} | ${ratio}× |`);
  });
}
