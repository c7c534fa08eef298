// SPDX-License-Identifier: MIT
// atonce64Many and atonce128Many: every layout key by key against the
// one-key calls, seeds per key, missing keys, rows of columns, and the
// errors.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import { atonce128Hex, atonce128Many, atonce64, atonce64Many } from "hash2";
import { inputBytes } from "./vectors.mjs";

const data = inputBytes(70000 * 2);
const utf8 = (text) => new TextEncoder().encode(text);
const words128 = (key, seed) => {
  const hex = atonce128Hex(key ?? "", seed);
  return [BigInt(`0x${hex.slice(0, 16)}`), BigInt(`0x${hex.slice(16)}`)];
};
// A missing key's results: the empty key's under the seed's complement.
const flipped = (seed) => BigInt(seed) ^ 0xffffffffffffffffn;
const missing64 = (seed) => atonce64("", flipped(seed));
const missing128 = (seed) => words128("", flipped(seed));

// Keys of every length 0 to 300 (bytes, text, other views), a few longer
// than the module's buffer, and missing ones, in an order that fills the
// gathered keys at odd points.
function mixedKeys() {
  const keys = [];
  for (let n = 0; n <= 300; n++) {
    const bytes = data.subarray(n, 2 * n);
    const text = String.fromCharCode(...bytes.subarray(0, n).map((b) => 0x20 + (b % 0x5f))) + (n % 7 === 0 ? "\u00e9\u{1f600}" : "");
    keys.push(bytes, text, n % 3 === 0 ? new DataView(data.buffer, n, n) : bytes.slice().buffer);
    if (n % 50 === 0) {
      keys.push(null, undefined, data.subarray(0, 65536 + n), "\u20ac".repeat(30000 + n));
    }
  }
  return keys;
}

test("an array of keys of every kind gives each key's one-key hash; a missing key the empty key's under the seed's complement", () => {
  const keys = mixedKeys();
  const seeds = new BigUint64Array(keys.length).map((_, i) => BigInt(i) * 0x9e3779b97f4a7c15n & ((1n << 64n) - 1n));
  for (const [seed, seedOf] of [[undefined, () => 0n], [7n, () => 7n], [seeds, (i) => seeds[i]]]) {
    const h64 = atonce64Many(keys, seed);
    const h128 = atonce128Many(keys, seed);
    assert.equal(h64.length, keys.length);
    assert.equal(h128.length, 2 * keys.length);
    keys.forEach((key, i) => {
      const s = seedOf(i);
      const present = key !== null && key !== undefined;
      assert.equal(h64[i], present ? atonce64(key, s) : missing64(s), `key ${i}`);
      assert.deepEqual([h128[2 * i], h128[2 * i + 1]], present ? words128(key, s) : missing128(s), `key ${i}`);
    });
  }
});

test("more keys than one call of the module takes, and a row hashed column by column", () => {
  const count = 10000;
  const first = Array.from({ length: count }, (_, i) => (i % 4093 === 0 ? null : `user:${i}`));
  const second = Array.from({ length: count }, (_, i) => data.subarray(i % 40, (i % 40) + (i % 17)));
  // A row's hash: each column's key seeded by the row's hash so far.
  const rows = atonce64Many(second, atonce64Many(first, 5));
  for (let i = 0; i < count; i += 1 + (i % 13)) {
    const h = first[i] === null ? missing64(5n) : atonce64(first[i], 5);
    assert.equal(rows[i], atonce64(second[i], h), `row ${i}`);
  }
});

test("byte views that follow one another in one buffer, cut by gaps, other buffers and full calls", () => {
  // 10500 subarrays of one array, 6000 of 0 to 16 bytes (more keys than a
  // call of the module takes), then 4500 of 0 to 60 (more bytes than its
  // buffer), one after another but where a gap, a copy, a Node Buffer over
  // the same bytes or a missing key falls.
  const pool = inputBytes(200000);
  const keys = [];
  for (let i = 0, at = 0; i < 10500; i++) {
    const n = (i * 7) % (i < 6000 ? 17 : 61);
    const view = pool.subarray(at, at + n);
    keys.push(i % 997 === 0 ? view.slice() : i % 1009 === 0 ? Buffer.from(pool.buffer, at, n) : i % 1499 === 0 ? null : view);
    at += n + (i % 577 === 0 ? 1 : 0);
  }
  const h64 = atonce64Many(keys, 3n);
  const h128 = atonce128Many(keys, 3n);
  keys.forEach((key, i) => {
    assert.equal(h64[i], key === null ? missing64(3n) : atonce64(key, 3n), `key ${i}`);
    assert.deepEqual([h128[2 * i], h128[2 * i + 1]], key === null ? missing128(3n) : words128(key, 3n), `key ${i}`);
  });
});

test("long runs of strings with wider characters here and there, empty strings among them", () => {
  const wideAt = [
    (i) => i % 100 === 37, // now and then
    (i) => i % 5000 >= 4000, // a stretch of them in each stretch of ASCII
    (i) => i === 0 || i === 4095 || i === 4096 || i === 9999, // at a run's ends
    (i) => i % 2 === 0, // every other key
    () => true,
  ];
  for (const [c, isWide] of wideAt.entries()) {
    const keys = Array.from({ length: 10000 }, (_, i) =>
      i % 31 === 5 ? "" : `${isWide(i) ? "\u00e9\u{1f600}" : "k"}${i}-${"x".repeat(i % 40)}`,
    );
    const h = atonce128Many(keys, 4n);
    keys.forEach((key, i) => assert.deepEqual([h[2 * i], h[2 * i + 1]], words128(key, 4n), `case ${c}, key ${i}`));
  }
});

// Runs of keys of one length, every length 0 to 40, each run cut off by a
// key of another length; the runs' sizes cross the module's calls (4096
// keys) and the points where its batch tries a run again.
function runsOfOneLength() {
  const sizes = [1, 2, 3, 255, 256, 257, 700, 4100];
  const keys = [];
  let at = 0;
  for (let n = 0; n <= 40; n++) {
    const size = sizes[n % sizes.length];
    for (let k = 0; k < size; k++, at = (at + n + 1) % 60000) keys.push(data.subarray(at, at + n));
    keys.push(data.subarray(at, at + n + 1 + (n % 9)));
  }
  return keys;
}

test("runs of keys of one length, as bytes, strings and a column, under one seed and a seed per key", () => {
  const views = runsOfOneLength();
  const strings = views.map((v) => String.fromCharCode(...v.map((b) => 0x20 + (b % 0x5f))));
  const seeds = new BigUint64Array(views.length).map((_, i) => BigInt(i) * 0x9e3779b97f4a7c15n & ((1n << 64n) - 1n));
  for (const keys of [views, strings]) {
    const { data: bytes, offsets } = column(keys);
    for (const [seed, seedOf] of [[11n, () => 11n], [seeds, (i) => seeds[i]]]) {
      const h64 = atonce64Many(keys, seed);
      const h128 = atonce128Many(keys, seed);
      assert.deepEqual(atonce64Many({ data: bytes, offsets }, seed), h64);
      assert.deepEqual(atonce128Many({ data: bytes, offsets }, seed), h128);
      keys.forEach((key, i) => {
        assert.equal(h64[i], atonce64(key, seedOf(i)), `key ${i}`);
        assert.deepEqual([h128[2 * i], h128[2 * i + 1]], words128(key, seedOf(i)), `key ${i}`);
      });
    }
  }
});

test("the module's batch functions stop at the first key whose offsets decrease or pass its buffer", () => {
  const e = new WebAssembly.Instance(new WebAssembly.Module(readFileSync(new URL("../dist/hash2.wasm", import.meta.url))), {}).exports;
  const memory = e.memory.buffer;
  const input = new Uint8Array(memory, e.input(), e.input_size());
  const offsets = new Uint32Array(memory, e.batch_offsets(), e.batch_keys() + 1);
  const out = new BigUint64Array(memory, e.batch_out(), 2 * e.batch_keys());
  new Uint8Array(memory, e.batch_validity(), e.batch_keys() / 8 + 1).fill(0xff);
  input.set(data.subarray(0, input.length));
  // 1000 keys: 600 of 16 bytes (a run), then mixed lengths.
  const lengths = Array.from({ length: 1000 }, (_, i) => (i < 600 ? 16 : (i * 7) % 45));
  const valid = () => lengths.reduce((o, n, i) => ((o[i + 1] = o[i] + n), o), [0]);
  // Ways to spoil key k's offsets, o[k] and o[k + 1].
  const spoiled = [
    ["decreasing", (o, k) => (k === 0 ? (o[0] = o[1] + 1) : (o[k + 1] = o[k] - 1))],
    ["past the buffer", (o, k) => (o[k + 1] = input.length + 1)],
    // (Only the first key can start past the buffer: another's start is
    // the key before it's end.)
    ["past the buffer, 16 bytes", (o, k) => k === 0 && ((o[0] = input.length + 1), (o[1] = input.length + 17))],
  ];
  for (const [name, wide] of [["batch64", false], ["batch128", true]]) {
    offsets.set(valid());
    e[name](1000, 3n, 0, -1);
    const expected = out.slice(0, wide ? 2000 : 1000);
    for (const bad of [0, 1, 300, 599, 600, 601, 999]) {
      for (const [kind, spoil] of spoiled) {
        const o = valid();
        if (spoil(o, bad) === false) continue;
        offsets.set(o);
        for (const validity of [-1, 0]) {
          out.fill(0n);
          assert.equal(e[name](1000, 3n, 0, validity), bad, `${name}, key ${bad} ${kind}`);
          assert.deepEqual(out.slice(0, wide ? 2 * bad : bad), expected.slice(0, wide ? 2 * bad : bad), `${name}, before key ${bad}`);
        }
      }
    }
  }
});

// The keys above as a column: the bytes back to back and their offsets.
function column(keys, { start = 0 } = {}) {
  const asBytes = (k) => (ArrayBuffer.isView(k) ? new Uint8Array(k.buffer, k.byteOffset, k.byteLength) : new Uint8Array(k));
  const parts = keys.map((k) => (typeof k === "string" ? utf8(k) : k == null ? new Uint8Array(0) : asBytes(k)));
  const bytes = new Uint8Array(start + parts.reduce((n, p) => n + p.length, 0));
  const offsets = new Uint32Array(parts.length + 1);
  offsets[0] = start;
  parts.forEach((p, i) => {
    bytes.set(p, offsets[i]);
    offsets[i + 1] = offsets[i] + p.length;
  });
  const valid = new Uint8Array(Math.ceil(keys.length / 8));
  keys.forEach((k, i) => {
    if (k !== null && k !== undefined) valid[i >> 3] |= 1 << (i & 7);
  });
  return { data: bytes, offsets, valid };
}

test("a column (data, offsets, validity bitmap) gives what the same keys in an array give", () => {
  const keys = mixedKeys();
  // Enough keys that calls of the module start at bits other than a byte's first.
  for (let i = 0; i < 9000; i++) keys.push(i % 5 === 0 ? null : data.subarray(i % 100, (i % 100) + (i % 30)));
  const expected64 = atonce64Many(keys, 3n);
  const expected128 = atonce128Many(keys, 3n);
  const { data: bytes, offsets, valid } = column(keys, { start: 11 });
  assert.deepEqual(atonce64Many({ data: bytes, offsets, valid }, 3n), expected64);
  assert.deepEqual(atonce128Many({ data: bytes, offsets, valid }, 3n), expected128);
  // Without a bitmap every key is present: a missing one is empty.
  const present = atonce64Many({ data: bytes, offsets }, 3n);
  assert.equal(present[keys.indexOf(null)], atonce64("", 3n));
  // A missing key whose bytes would not fit the module's buffer is not read.
  const long = { data: data.subarray(0, 70001), offsets: new Uint32Array([0, 70000, 70001]), valid: new Uint8Array([0b10]) };
  assert.deepEqual([...atonce64Many(long, 3n)], [missing64(3n), atonce64(data.subarray(70000, 70001), 3n)]);
  assert.deepEqual([...atonce128Many(long, 3n)].slice(0, 2), missing128(3n));
});

test("empty batches, and the errors", () => {
  assert.deepEqual(atonce64Many([]), new BigUint64Array(0));
  assert.deepEqual(atonce128Many({ data: new Uint8Array(0), offsets: new Uint32Array([0]) }), new BigUint64Array(0));
  const bytes = new Uint8Array(10);
  const refused = [
    [() => atonce64Many("abc"), TypeError, /keys must be an array/],
    [() => atonce64Many(null), TypeError, /keys must be an array/],
    [() => atonce64Many(["a", 5]), TypeError, /^keys\[1\] must be/],
    [() => atonce64Many(["a"], -1), RangeError, /seed/],
    [() => atonce64Many(["a", "b"], new BigUint64Array(1)), RangeError, /seed holds 1 seeds for 2 keys/],
    [() => atonce64Many({ data: bytes, offsets: [0, 1] }), TypeError, /keys\.offsets must be a Uint32Array/],
    [() => atonce64Many({ data: bytes, offsets: new Uint32Array(0) }), TypeError, /keys\.offsets/],
    [() => atonce64Many({ data: bytes, offsets: new Uint32Array([0, 4, 3]) }), RangeError, /keys\.offsets\[2\] is 3/],
    [() => atonce64Many({ data: bytes, offsets: new Uint32Array([0, 11]) }), RangeError, /keys\.offsets\[1\] is 11/],
    [() => atonce128Many({ data: bytes, offsets: new Uint32Array([12, 12]) }), RangeError, /keys\.offsets\[0\]/],
    [() => atonce64Many({ data: "x", offsets: new Uint32Array([0, 1]) }), TypeError, /keys\.data must be/],
    [() => atonce64Many({ data: bytes, offsets: new Uint32Array(10), valid: new Uint8Array(1) }), RangeError, /keys\.valid has 8 bits for 9 keys/],
  ];
  for (const [call, kind, message] of refused) {
    assert.throws(call, { name: kind.name, message });
  }
  // A call that threw left nothing behind for the next.
  assert.throws(() => atonce64Many([null, null, 5]), TypeError);
  assert.deepEqual([...atonce64Many([null, "a"], 9n)], [missing64(9n), atonce64("a", 9n)]);
});

test("the missing-key formulas the docs and declarations state run and give the batch's value", () => {
  const texts = ["../../docs/javascript.md", "../index.d.ts", "../src/core.js"].map((file) => readFileSync(new URL(file, import.meta.url), "utf8"));
  const formulas = texts.join("\n").match(/atonce64\("", [^)]+\)/g);
  assert.ok(formulas.length >= 3);
  const seed = 5n;
  for (const formula of formulas) {
    const value = new Function("atonce64", "seed", `return ${formula};`)(atonce64, seed);
    assert.ok([missing64(0n), missing64(seed)].includes(value), formula);
  }
});
