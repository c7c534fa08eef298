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

/** The vectors that the package's functions do not reproduce, as messages. */
export function checkVectors(vectors, { atonce64Hex, atonce128Hex, Stream }) {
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
  return failures;
}
