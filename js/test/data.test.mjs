// SPDX-License-Identifier: MIT
// The data the functions take, where a wrong value would not show by
// itself: strings with a wider character anywhere near the short-string
// path's end, views that end before their buffer, long strings through
// the stream and strings cut inside a surrogate pair, detached buffers,
// views a resize left out of bounds, keys whose getters call the package,
// and buffers of another realm.
import assert from "node:assert/strict";
import { test } from "node:test";
import { runInNewContext } from "node:vm";

import { atonce128, atonce128Hex, atonce128Many, atonce64, atonce64Hex, atonce64Many, Stream } from "hash2";

const utf8 = (text) => new TextEncoder().encode(text);
const streamed = (data) => new Stream(3, 4).update(data).digest128Hex();

test("a wider character at every position of strings of 1 to 80 code units", () => {
  // Two, three and four bytes, and a lone surrogate (U+FFFD's three).
  for (const wide of ["\u00e9", "\u20ac", "\u{1f600}", "\ud800", "\udc00"]) {
    for (let n = 1; n <= 80; n++) {
      const keys = [];
      for (let at = 0; at + wide.length <= n; at++) {
        const text = "a".repeat(at) + wide + "b".repeat(n - at - wide.length);
        const bytes = utf8(text);
        const what = `${JSON.stringify(wide)} at ${at} of ${n}`;
        assert.equal(atonce64(text, 1), atonce64(bytes, 1), what);
        assert.equal(atonce128Hex(text), atonce128Hex(bytes), what);
        assert.equal(streamed(text), streamed(bytes), what);
        keys.push(text, bytes);
      }
      const h = atonce64Many(keys, 1);
      for (let i = 0; i < h.length; i += 2) {
        assert.equal(h[i], h[i + 1], `batch: ${JSON.stringify(wide)} in ${n}, key ${i / 2}`);
      }
    }
  }
});

const viewTypes = [
  Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array, Uint32Array,
  Float32Array, Float64Array, BigInt64Array, BigUint64Array, DataView, Buffer,
];

test("a view that starts after its buffer's start and ends before its end, of every type", () => {
  const whole = new Uint8Array(3 * 65536 + 64).map((_, i) => (i * 31 + (i >> 8)) & 0xff);
  // A short key, one past the byte loop, and one through the module in pieces.
  for (const length of [8, 40, 2 * 65536 + 8]) {
    const bytes = whole.slice(8, 8 + length);
    const expected = [atonce64(bytes), atonce128(bytes, 7n), streamed(bytes)];
    for (const View of viewTypes) {
      const unit = View.BYTES_PER_ELEMENT ?? 1;
      const view =
        View === Buffer
          ? Buffer.from(whole.buffer, 8, length)
          : new View(whole.buffer, 8, View === DataView ? length : length / unit);
      const what = `${View.name} of ${length} bytes`;
      assert.deepEqual([atonce64(view), atonce128(view, 7n), streamed(view)], expected, what);
      assert.equal(atonce64Many([view, bytes]).join(), `${expected[0]},${expected[0]}`, what);
    }
  }
});

test("a long string through Stream.update gives its bytes' digest, each code unit encoded a bounded number of times", () => {
  const encodeInto = TextEncoder.prototype.encodeInto;
  let encoded = 0;
  TextEncoder.prototype.encodeInto = function (text, into) {
    encoded += text.length;
    return encodeInto.call(this, text, into);
  };
  try {
    const unit = 65536;
    const texts = [
      "\u20ac".repeat(3 * unit + 5), // every slice full of three-byte characters
      "a".repeat(unit - 1) + "\u{1f600}".repeat(unit), // a surrogate pair across a slice's end
      ("x".repeat(1000) + "\u00e9\ud800").repeat(300), // lone surrogates among the rest
    ];
    for (const text of texts) {
      encoded = 0;
      const whole = new Stream(3, 4).update(text).digest128Hex();
      assert.ok(encoded <= 4 * text.length, `${encoded} code units encoded for ${text.length}`);
      const bytes = utf8(text);
      assert.equal(whole, streamed(bytes), `${text.length} code units`);
      assert.equal(atonce64(text), atonce64(bytes));
      const cut = Math.floor(text.length / 3);
      const pieces = new Stream(3, 4).update(text.slice(0, cut)).update(text.slice(cut)).digest128Hex();
      assert.equal(pieces, whole);
    }
  } finally {
    TextEncoder.prototype.encodeInto = encodeInto;
  }
});

function detachedForms() {
  const forms = [];
  for (const make of [(b) => b, (b) => new Uint8Array(b), (b) => new Uint32Array(b, 4, 2), (b) => new DataView(b)]) {
    const buffer = new ArrayBuffer(16);
    const form = make(buffer);
    structuredClone(buffer, { transfer: [buffer] });
    forms.push(form);
  }
  return forms;
}

test("a detached buffer or a view of one throws a TypeError naming the argument, in every call", () => {
  for (const form of detachedForms()) {
    const what = Object.prototype.toString.call(form);
    const message = /^data is .*a detached ArrayBuffer/;
    for (const call of [atonce64, atonce64Hex, atonce128, atonce128Hex]) {
      assert.throws(() => call(form), { name: "TypeError", message }, `${call.name}(${what})`);
    }
    assert.throws(() => new Stream().update(form), { name: "TypeError", message }, what);
    assert.throws(() => atonce64Many(["a", form]), { name: "TypeError", message: /^keys\[1\] is .*detached/ });
    const offsets = new Uint32Array([0, 0]);
    assert.throws(() => atonce128Many({ data: form, offsets }), { name: "TypeError", message: /^keys\.data is .*detached/ });
    if (form instanceof Uint32Array) {
      assert.throws(() => atonce64Many({ data: new Uint8Array(1), offsets: form }), { name: "TypeError", message: /^keys\.offsets is .*detached/ });
    }
  }
  // An empty buffer that is not detached is an empty key.
  assert.equal(atonce64(new ArrayBuffer(0)), 0n);
  assert.equal(atonce64(new DataView(new ArrayBuffer(4), 4)), 0n);
});

const resizable = typeof ArrayBuffer.prototype.resize === "function";

test("a view a resize() left out of its buffer's bounds throws a TypeError, as slice() does", { skip: !resizable && "no resizable ArrayBuffer here" }, () => {
  const buffer = new ArrayBuffer(16, { maxByteLength: 32 });
  const forms = [new Uint8Array(buffer, 8, 4), new Uint32Array(buffer, 8, 1), new DataView(buffer, 8, 4), new Uint8Array(buffer, 12)];
  const tracking = new Uint8Array(buffer); // follows the buffer: never out of bounds
  buffer.resize(4);
  for (const form of forms) {
    const what = Object.prototype.toString.call(form);
    const message = /^data is a view out of its buffer's bounds/;
    assert.throws(() => form.slice?.() ?? new Uint8Array(form.buffer, form.byteOffset), TypeError, what);
    for (const call of [atonce64, atonce128Hex]) {
      assert.throws(() => call(form), { name: "TypeError", message }, `${call.name}(${what})`);
    }
    assert.throws(() => new Stream().update(form), { name: "TypeError", message }, what);
    assert.throws(() => atonce64Many(["a", form]), { name: "TypeError", message: /^keys\[1\] is a view out of/ }, what);
    assert.throws(() => atonce64Many({ data: form, offsets: new Uint32Array([0, 0]) }), { name: "TypeError", message: /^keys\.data is a view out of/ });
  }
  // A run of adjacent views that ends in one out of bounds at 0.
  const atZero = new Uint8Array(buffer, 0, 0);
  const gone = new Uint8Array(buffer, 2, 0); // its offset reads 0 once out of bounds
  buffer.resize(1);
  assert.throws(() => atonce64Many([atZero, gone]), { name: "TypeError", message: /^keys\[1\] is a view out of/ });
  buffer.resize(4);
  assert.equal(atonce64(tracking), atonce64(new Uint8Array(4)));
  assert.equal(atonce64(new Uint8Array(buffer, 4)), 0n); // at its end: in bounds, empty
});

test("seeds of a detached or shrunk buffer throw a TypeError, before or while the keys are read", () => {
  const seeds = new BigUint64Array(2);
  structuredClone(seeds.buffer, { transfer: [seeds.buffer] });
  assert.throws(() => atonce64Many(["a", "b"], seeds), { name: "TypeError", message: /^seed is a view of a detached ArrayBuffer/ });
  const live = new BigUint64Array(3);
  const keys = ["a", new Uint8Array(1), "c"];
  Object.defineProperty(keys, 1, { get: () => (structuredClone(live.buffer, { transfer: [live.buffer] }), new Uint8Array(1)) });
  assert.throws(() => atonce64Many(keys, live), { name: "TypeError", message: /^seed was detached or shrunk while the keys were read/ });
  assert.equal(atonce64("x"), atonce64(utf8("x"))); // and the package works on
});

test("a key's getter that calls the package while a batch reads the keys gets an error, and the others right values", () => {
  const first = utf8("first key, in the module's memory when the getter runs");
  let caught = null;
  const keys = [first, null, "third"];
  Object.defineProperty(keys, 1, {
    get() {
      try {
        atonce64(new Uint8Array(64).fill(7));
      } catch (error) {
        caught = error;
      }
      return "second";
    },
  });
  for (const many of [atonce64Many, atonce128Many]) {
    caught = null;
    const wide = many === atonce128Many ? 2 : 1;
    const result = many(keys, 9n);
    assert.match(String(caught?.message), /called while atonce64Many or atonce128Many reads its keys/);
    const expected = many([first, "second", "third"], 9n);
    assert.deepEqual([...result], [...expected], many.name);
    assert.equal(result[0], wide === 1 ? atonce64(first, 9n) : atonce128(first, 9n) >> 64n);
  }
  // Uncaught, it is what the batch throws; then every call works again.
  const throwing = [first, null];
  Object.defineProperty(throwing, 1, { get: () => atonce64Many(["x"]) });
  assert.throws(() => atonce64Many(throwing), /called while atonce64Many/);
  const proxy = new Proxy(["a", "b"], { get: (target, key) => (key === "1" ? new Stream().update("x").digest64Hex() : target[key]) });
  assert.throws(() => atonce64Many(proxy), /called while atonce64Many/);
  assert.equal(atonce64Many(["a"])[0], atonce64("a"));
});

test("a string cut inside a surrogate pair streams as the whole pair; a lone high surrogate is U+FFFD only once nothing can pair it; empty bytes change nothing", () => {
  const whole = (text) => new Stream(5, 6).update(text).digest128Hex();
  const pieces = (...parts) => parts.reduce((s, part) => s.update(part), new Stream(5, 6)).digest128Hex();
  const smile = "\ud83d\ude00";
  assert.equal(pieces("\ud83d", "\ude00"), whole(smile));
  assert.equal(pieces("a\ud83d", "", "\ude00b"), whole(`a${smile}b`));
  assert.equal(pieces("x".repeat(70000) + "\ud83d", "\ude00"), whole("x".repeat(70000) + smile));
  // A digest with one pending reads it as U+FFFD, and it still pairs after.
  const s = new Stream(5, 6).update("a\ud83d");
  assert.equal(s.digest128Hex(), whole("a\ufffd"));
  assert.equal(s.digest64(), new Stream(5, 6).update("a\ufffd").digest64());
  assert.equal(s.copy().update("\ude00").digest128Hex(), whole(`a${smile}`));
  // Unpaired: by another character, by bytes, twice in a row.
  assert.equal(pieces("\ud83d", "b"), whole("\ufffdb"));
  assert.equal(pieces("\ud83d", utf8("b")), whole("\ufffdb"));
  assert.equal(pieces("\ud83d", new Uint8Array(1), "\ude00"), whole("\ufffd\0\ufffd"));
  // An empty chunk of bytes changes nothing.
  assert.equal(pieces("\ud83d", new Uint8Array(0), new ArrayBuffer(0), "\ude00"), whole(smile));
  assert.equal(pieces("\ud83d", "\ud83d", "\ude00"), whole(`\ufffd${smile}`));
  assert.equal(s.reset().update("\ude00").digest128Hex(), whole("\ufffd"));
});

test("buffers, views and seeds of another realm", () => {
  const bytes = utf8("hello, other realm");
  const foreign = runInNewContext(`
    const b = new ArrayBuffer(${bytes.length});
    const s = new SharedArrayBuffer(${bytes.length});
    new Uint8Array(b).set(bytes); new Uint8Array(s).set(bytes);
    ({ b, s, view: new Uint8Array(b), data: new DataView(s), seeds: new BigUint64Array([5n, 6n]),
       offsets: new Uint32Array([0, 5, ${bytes.length}]) });`, { bytes });
  const expected = atonce64(bytes);
  for (const data of [foreign.b, foreign.s, foreign.view, foreign.data]) {
    assert.equal(atonce64(data), expected, Object.prototype.toString.call(data));
    assert.equal(new Stream().update(data).digest64(), new Stream().update(bytes).digest64());
  }
  const seeded = atonce64Many([foreign.view, foreign.s], foreign.seeds);
  assert.deepEqual([...seeded], [atonce64(bytes, 5n), atonce64(bytes, 6n)]);
  const column = atonce64Many({ data: foreign.s, offsets: foreign.offsets });
  assert.deepEqual([...column], [atonce64(bytes.subarray(0, 5)), atonce64(bytes.subarray(5))]);
});

test("structuredClone of a stream throws rather than give an empty object", () => {
  assert.throws(() => structuredClone(new Stream().update("abc")), { name: "DataCloneError" });
  const s = new Stream().update("abc");
  assert.equal(s.copy().update("d").digest64(), new Stream().update("abcd").digest64());
  assert.equal(JSON.stringify(s), "{}");
});
