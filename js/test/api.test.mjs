// SPDX-License-Identifier: MIT
// The package's interface: the kinds of data, strings as UTF-8, seeds and
// their errors, and the stream's semantics.
import assert from "node:assert/strict";
import { test } from "node:test";

import {
  atonce128,
  atonce128Hex,
  atonce64,
  atonce64Hex,
  libraryVersion,
  Stream,
  version,
} from "hash2";

const HELLO = 0x2a5f2abd74df73b4n;
const utf8 = (text) => new TextEncoder().encode(text);

test("reference values, the same as the tool, C and Python", () => {
  assert.equal(atonce64("hello"), HELLO);
  assert.equal(atonce64Hex("hello"), "2a5f2abd74df73b4");
  assert.equal(atonce64(""), 0n);
  assert.equal(atonce64Hex(""), "0000000000000000");
  assert.equal(atonce128("abc"), 0xa62a8987d5be9540feb7d424570ae06an);
  assert.equal(atonce128Hex("abc"), "a62a8987d5be9540feb7d424570ae06a");
  assert.equal(atonce64("ab", 5), 0xe5a9a707ee2fa68an);
  assert.equal(version, libraryVersion);
});

test("a string is hashed as its UTF-8 bytes, at every length", () => {
  const long = "ab\u00e9\u20ac\u{1f600}".repeat(30000); // past the buffer, in every width
  const ascii = "abcdefghij".repeat(30000); // past the buffer, encoded once
  const lateWide = "x".repeat(100000) + "\u20ac"; // ASCII for several slices, then not
  for (const text of ["é", "a\u0000b", "€uro", "\u{1f600}", "x".repeat(33), "é".repeat(40), long, ascii, lateWide]) {
    assert.equal(atonce64(text), atonce64(utf8(text)), `${text.length} code units`);
    assert.equal(atonce128(text, 9n), atonce128(utf8(text), 9n));
  }
  // A lone surrogate is encoded as TextEncoder encodes it: U+FFFD.
  assert.equal(atonce64("\ud800"), atonce64(utf8("\ufffd")));
});

test("seeds: a bigint in 0 ... 2^64 - 1 or a non-negative safe integer", () => {
  assert.equal(atonce64("ab", 5n), atonce64("ab", 5));
  assert.equal(atonce64("ab", 0), atonce64("ab"));
  assert.equal(atonce64Hex("", (1n << 64n) - 1n), "772c7311be32ff42");
  assert.equal(atonce64("", Number.MAX_SAFE_INTEGER), atonce64("", BigInt(Number.MAX_SAFE_INTEGER)));
  const refused = [
    [-1, RangeError, /seed must be a non-negative safe integer/],
    [1.5, RangeError, /seed/],
    [2 ** 53, RangeError, /seed/],
    [NaN, RangeError, /seed/],
    [-1n, RangeError, /seed must be in 0 \.\.\. 2\^64 - 1/],
    [1n << 64n, RangeError, /seed must be in/],
    ["7", TypeError, /seed must be a bigint or a number, got string/],
    [null, TypeError, /seed must be a bigint or a number/],
    [{}, TypeError, /seed/],
  ];
  for (const [seed, kind, message] of refused) {
    for (const call of [atonce64, atonce64Hex, atonce128, atonce128Hex]) {
      assert.throws(() => call("x", seed), { name: kind.name, message }, `${call.name}(${String(seed)})`);
    }
  }
  assert.throws(() => new Stream(-1), { name: "RangeError", message: /seedA/ });
  assert.throws(() => new Stream(0, "1"), { name: "TypeError", message: /seedB/ });
});

test("data: views of any buffer, an ArrayBuffer, a string; nothing else", () => {
  const bytes = new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]);
  const words = new Uint32Array(bytes.buffer);
  assert.equal(atonce64(words), atonce64(bytes));
  assert.equal(atonce64(new Float64Array(bytes.buffer)), atonce64(bytes));
  for (const data of [undefined, null, 5, 5n, [1, 2, 3], {}, { length: 2 }, true]) {
    assert.throws(() => atonce64(data), { name: "TypeError", message: /data must be/ });
    assert.throws(() => new Stream().update(data), { name: "TypeError", message: /data must be/ });
  }
});

test("a long input passes through the module in pieces and gives the one-shot value", () => {
  const bytes = new Uint8Array(3 * 65536 + 77).map((_, i) => (i * 7 + (i >> 9)) & 0xff);
  const stream = new Stream(1, 2).update(bytes);
  const cut = new Stream(1, 2).update(bytes.subarray(0, 70000)).update(bytes.subarray(70000));
  assert.equal(stream.digest128(), cut.digest128());
  // The same bytes through the shorter path, by a buffer just as long.
  const head = bytes.subarray(0, 65536);
  assert.equal(atonce64(head, 3n), atonce64(new Uint8Array(head), 3n));
  assert.notEqual(atonce64(bytes), atonce64(bytes.subarray(1)));
});

test("stream: digests repeat and leave it open; reset, copy and the default seeds", () => {
  const s = new Stream(0, 0);
  assert.equal(s.update("a").update(new Uint8Array([0x62, 0x63])), s);
  assert.equal(s.digest64(), 0xd03ef8122bc05eddn);
  assert.equal(s.digest64(), 0xd03ef8122bc05eddn);
  assert.equal(s.digest64Hex(), "d03ef8122bc05edd");
  assert.equal(s.digest128Hex(), "a217e53c902c29f389968569442c760a");
  assert.equal(s.digest128(), 0xa217e53c902c29f389968569442c760an);
  const twin = s.copy();
  s.update("def");
  assert.equal(twin.digest64(), 0xd03ef8122bc05eddn);
  assert.notEqual(s.digest64(), twin.digest64());
  assert.equal(s.reset().update("abc").digest64(), 0xd03ef8122bc05eddn);
  assert.equal(new Stream(1, 2).update("abc").digest64(), 0xaab27e398a8a84f9n);
  assert.equal(new Stream().digest64(), new Stream(Stream.defaultSeedA, Stream.defaultSeedB).digest64());
  assert.equal(Stream.defaultSeedB, 0x9e3779b97f4a7c15n);
  assert.notEqual(new Stream().digest64(), new Stream(0, 0).digest64());
  // Streams interleaved share nothing.
  const a = new Stream(0, 0);
  const b = new Stream(0, 0);
  a.update("a");
  b.update("x");
  a.update("bc");
  assert.equal(a.digest64(), 0xd03ef8122bc05eddn);
  assert.equal(s.update("").digest64(), 0xd03ef8122bc05eddn);
});
