// SPDX-License-Identifier: MIT
// The batch calls over keys of mixed and of one length: 1-64, 1-32 and
// 33-64 bytes, drawn at random, and 8 and 16 bytes throughout, as ASCII
// strings and as subarrays of one Uint8Array; atonce64Many and
// atonce128Many beside a loop over the one-key call and a loop over
// xxhash-wasm's h64 (strings) and h64Raw (bytes), in one Node process,
// fastest of the rounds, interleaved. Then the module's batch functions
// alone, over keys already in its memory (no reading of the keys from
// JavaScript), 4,096 keys or 64 KiB a call.
//   node bench/lengths.mjs [--quick] [--rounds=N] [--against=DIR,...]
// --against names other builds of the package (each a directory holding
// dist/, as build.mjs writes it: a copy of js/ built from changed
// sources), measured beside this one in the same rounds, with their
// values checked equal to this build's.
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

import xxhash from "xxhash-wasm";

import { atonce64, atonce64Many, atonce128, atonce128Many } from "hash2";

import { machine } from "./machine.mjs";

const option = (name) => process.argv.find((a) => a.startsWith(`--${name}=`))?.slice(name.length + 3);
const quick = process.argv.includes("--quick");
const count = quick ? 10_000 : 1_000_000;
const rounds = Number(option("rounds") ?? (quick ? 1 : 7));
const here = dirname(fileURLToPath(import.meta.url));
// (Each build's module is read now, so that a build while this runs
// changes nothing.)
const wasmOf = (dist) => readFileSync(join(dist, "hash2.wasm"));
const builds = [{ name: "this build", wasm: wasmOf(join(here, "..", "dist")), api: { atonce64Many, atonce128Many } }];
for (const dir of option("against")?.split(",") ?? []) {
  const dist = join(resolve(dir), "dist");
  builds.push({ name: dir, wasm: wasmOf(dist), api: await import(pathToFileURL(join(dist, "index.mjs"))) });
}

let x = 12345;
const next = () => (x = (Math.imul(x, 1664525) + 1013904223) >>> 0);
const keySets = [
  ["1-64 B", 1, 64],
  ["1-32 B", 1, 32],
  ["33-64 B", 33, 64],
  ["8 B", 8, 8],
  ["16 B", 16, 16],
];
const lengthsOf = (low, high, n) => Array.from({ length: n }, () => low + (next() % (high - low + 1)));
// Flat strings, as JSON.parse and TextDecoder make them.
const stringsOf = (lengths) =>
  lengths.map((n) => String.fromCharCode(...Array.from({ length: n }, () => 0x21 + (next() % 94))));
function viewsOf(lengths) {
  const pool = new Uint8Array(lengths.reduce((a, b) => a + b, 0)).map(() => next() & 0xff);
  let at = 0;
  return lengths.map((n) => pool.subarray(at, (at += n)));
}

const { h64, h64Raw } = await xxhash();
const loop = (f) => (keys) => {
  const out = new BigUint64Array(keys.length);
  for (let i = 0; i < keys.length; i++) out[i] = f(keys[i]);
  return out;
};
const loop128 = (keys) => {
  const out = new BigUint64Array(2 * keys.length);
  for (let i = 0; i < keys.length; i++) {
    const h = atonce128(keys[i]);
    out[2 * i] = h >> 64n;
    out[2 * i + 1] = BigInt.asUintN(64, h);
  }
  return out;
};

function fastest(calls, rounds) {
  const best = calls.map(() => Infinity);
  for (let r = 0; r < rounds; r++) {
    calls.forEach(([, f], i) => {
      const start = performance.now();
      f();
      best[i] = Math.min(best[i], performance.now() - start);
    });
  }
  return best;
}

const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
const header = builds.length > 1 ? builds.slice(1).map((b) => ` ${b.name} / this |`).join("") : "";

console.log(`${machine()}; ${count} keys, fastest of ${rounds} rounds`);
console.log();
console.log(`| keys | batch call | ns a key | × loop of the one-key call | × loop of xxhash-wasm |${header}`);
console.log(`|---|---|---:|---:|---:|${builds.slice(1).map(() => "---:|").join("")}`);
for (const [name, low, high] of keySets) {
  const lengths = lengthsOf(low, high, count);
  for (const [kind, keys, peer] of [
    ["strings", stringsOf(lengths), h64],
    ["subarrays", viewsOf(lengths), h64Raw],
  ]) {
    for (const wide of [false, true]) {
      const batches = builds.map((b) => (wide ? b.api.atonce128Many : b.api.atonce64Many));
      const first = batches[0](keys);
      batches.slice(1).forEach((f, i) => {
        if (!same(f(keys), first)) throw new Error(`${builds[i + 1].name} gives other values for ${name} ${kind}`);
      });
      const calls = [
        ...batches.map((f, i) => [builds[i].name, () => f(keys)]),
        ["loop", wide ? () => loop128(keys) : () => loop(atonce64)(keys)],
        ...(wide ? [] : [["xxhash-wasm", () => loop(peer)(keys)]]),
      ];
      const best = fastest(calls, rounds);
      const k = batches.length;
      const ratio = (a, b) => `${(a / b).toFixed(2)}×`;
      const against = best.slice(1, k).map((t) => ` ${(t / best[0]).toFixed(3)} |`).join("");
      console.log(
        `| ${name} ${kind} | ${wide ? "atonce128Many" : "atonce64Many"} | ${((best[0] * 1e6) / count).toFixed(1)} | ` +
          `${ratio(best[k], best[0])} | ${wide ? "" : ratio(best[k + 1], best[0])} |${against}`,
      );
    }
  }
}

// The module alone: each build's module instantiated afresh, its input
// buffer filled with keys of the set and its batch functions called over
// them again and again.
function moduleOf(bytes) {
  const e = new WebAssembly.Instance(new WebAssembly.Module(bytes), {}).exports;
  const buffer = e.memory.buffer;
  return {
    e,
    input: new Uint8Array(buffer, e.input(), e.input_size()),
    offsets: new Uint32Array(buffer, e.batch_offsets(), e.batch_keys() + 1),
    out: new BigUint64Array(buffer, e.batch_out(), 2 * e.batch_keys()),
  };
}
const modules = builds.map((b) => moduleOf(b.wasm));
console.log();
console.log(`| keys in the module's memory | function | ns a key |${header}`);
console.log(`|---|---|---:|${builds.slice(1).map(() => "---:|").join("")}`);
for (const [name, low, high] of keySets) {
  const lengths = [];
  let total = 0;
  for (const n of lengthsOf(low, high, modules[0].offsets.length - 1)) {
    if (total + n > modules[0].input.length) break;
    lengths.push(n);
    total += n;
  }
  const keys = lengths.length;
  const bytes = new Uint8Array(total).map(() => next() & 0xff);
  for (const m of modules) {
    m.input.set(bytes);
    m.offsets[0] = 0;
    lengths.forEach((n, i) => (m.offsets[i + 1] = m.offsets[i] + n));
  }
  const calls = Math.ceil(count / keys);
  for (const wide of [false, true]) {
    const fn = wide ? "batch128" : "batch64";
    const values = modules.map((m) => {
      m.e[fn](keys, 7n, 0, -1);
      return m.out.slice(0, wide ? 2 * keys : keys);
    });
    values.slice(1).forEach((v, i) => {
      if (!same(v, values[0])) throw new Error(`${builds[i + 1].name}'s module gives other values for ${name}`);
    });
    const best = fastest(
      modules.map((m) => [
        "",
        () => {
          for (let c = 0; c < calls; c++) m.e[fn](keys, 7n, 0, -1);
        },
      ]),
      rounds,
    );
    const against = best.slice(1).map((t) => ` ${(t / best[0]).toFixed(3)} |`).join("");
    console.log(`| ${name} | ${fn} | ${((best[0] * 1e6) / (calls * keys)).toFixed(2)} |${against}`);
  }
}
