// SPDX-License-Identifier: MIT
// Checking the conformance vectors, shared by the Node and browser tests:
// no Node-only API.

/** The first n bytes of x = x * 1664525 + 1013904223 mod 2^32 from x = 1. */
export function inputBytes(n) {
  const bytes = new Uint8Array(n);
  let x = 1;
  for (let i = 0; i < n; i++) {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

// A batch's keys (slices of the input, null for a missing one) as an array
// of views and as a column: their bytes back to back, offsets and bitmap.
function layouts(data, keys) {
  const array = keys.map((k) => (k === null ? null : data.subarray(k.offset, k.offset + k.length)));
  const offsets = new Uint32Array(keys.length + 1);
  keys.forEach((k, i) => (offsets[i + 1] = offsets[i] + (k === null ? 0 : k.length)));
  const bytes = new Uint8Array(offsets[keys.length]);
  const valid = new Uint8Array((keys.length + 7) >> 3);
  array.forEach((k, i) => {
    if (k !== null) {
      bytes.set(k, offsets[i]);
      valid[i >> 3] |= 1 << (i & 7);
    }
  });
  return [["array", array], ["column", { data: bytes, offsets, valid }]];
}

const hex = (words, i, wide) =>
  wide
    ? words[2 * i].toString(16).padStart(16, "0") + words[2 * i + 1].toString(16).padStart(16, "0")
    : words[i].toString(16).padStart(16, "0");

/** The vectors that the package's functions do not reproduce, as messages. */
export function checkVectors(vectors, { atonce64Hex, atonce128Hex, atonce64Many, atonce128Many, Stream }) {
  const longest = Math.max(...vectors.one_shot.map((c) => c.length));
  const data = inputBytes(longest);
  const failures = [];
  const expect = (got, want, what) => {
    if (got !== want) {
      failures.push(`${what}: ${got}, expected ${want}`);
    }
  };
  for (const c of vectors.one_shot) {
    const bytes = data.subarray(0, c.length);
    const seed = BigInt(`0x${c.seed}`);
    expect(atonce64Hex(bytes, seed), c.h64, `atonce64 of ${c.length} bytes, seed ${c.seed}`);
    expect(atonce128Hex(bytes, seed), c.h128, `atonce128 of ${c.length} bytes, seed ${c.seed}`);
  }
  for (const c of vectors.stream) {
    const seeds = [BigInt(`0x${c.seed_a}`), BigInt(`0x${c.seed_b}`)];
    const whole = new Stream(...seeds).update(data.subarray(0, c.length));
    const pieces = new Stream(...seeds);
    let at = 0;
    for (const cut of [...c.cuts, c.length]) {
      pieces.update(data.subarray(at, cut));
      at = cut;
    }
    for (const [name, s] of [["whole", whole], ["at the cuts", pieces]]) {
      const what = `stream of ${c.length} bytes ${name}, seeds ${c.seed_a} ${c.seed_b}`;
      expect(s.digest64Hex(), c.d64, what);
      expect(s.digest128Hex(), c.d128, what);
    }
  }
  for (const c of vectors.batch ?? []) {
    const seed = c.seeds === null ? BigInt(`0x${c.seed}`) : BigUint64Array.from(c.seeds, (s) => BigInt(`0x${s}`));
    for (const [layout, keys] of layouts(data, c.keys)) {
      const h64 = atonce64Many(keys, seed);
      const h128 = atonce128Many(keys, seed);
      c.keys.forEach((_, i) => {
        const what = `batch "${c.name}" as ${layout}, key ${i}`;
        expect(hex(h64, i, false), c.h64[i], what);
        expect(hex(h128, i, true), c.h128[i], what);
      });
    }
  }
  for (const c of vectors.rows ?? []) {
    const count = c.h64.length;
    for (const layout of [0, 1]) {
      // A row's hash column by column, each key seeded by the row's so far.
      let h = new BigUint64Array(count).fill(BigInt(`0x${c.seed}`));
      let a = h.slice();
      let b = h.slice();
      for (const column of c.columns) {
        const keys = layouts(data, column)[layout][1];
        h = atonce64Many(keys, h);
        const firsts = atonce128Many(keys, a);
        const seconds = atonce128Many(keys, b);
        a = a.map((_, i) => firsts[2 * i]);
        b = b.map((_, i) => seconds[2 * i + 1]);
      }
      for (let i = 0; i < count; i++) {
        const what = `rows "${c.name}" by ${layout ? "column" : "array"}, row ${i}`;
        expect(hex(h, i, false), c.h64[i], what);
        expect(hex(a, i, false) + hex(b, i, false), c.h128[i], what);
      }
    }
  }
  return failures;
}
