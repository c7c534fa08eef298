// SPDX-License-Identifier: MIT
// The package's functions over one instance of its WebAssembly module.
// build.mjs wraps this file into each entry (ES module or CommonJS, the
// module embedded or imported as a module, made on import or by init()),
// which adds how the instance is made; every entry exports what `api` holds.
/* global WebAssembly, TextEncoder, fetch */

// The module's exports and the views of its memory, set by attach(). The
// memory never grows, so the views stay valid.
let wasm = null;
let input;
let inputSize;
let record;
let batchOffsets;
let batchSeeds;
let batchOut;
let batchValidity;
let batchKeys;
// The version of the compiled library, "major.minor.patch", once ready.
let libraryVersion = "";
// Why the entry could not make its instance (a refused compilation), thrown
// by every call until init() or initSync() succeeds.
let failure = null;

const RECORD_SIZE = 80;

function attach(instance) {
  const x = instance.exports;
  const buffer = x.memory.buffer;
  const memory = new Uint8Array(buffer);
  inputSize = x.input_size();
  input = memory.subarray(x.input(), x.input() + inputSize);
  record = memory.subarray(x.record(), x.record() + RECORD_SIZE);
  batchKeys = x.batch_keys();
  batchOffsets = new Uint32Array(buffer, x.batch_offsets(), batchKeys + 1);
  batchSeeds = new BigUint64Array(buffer, x.batch_seeds(), batchKeys);
  batchOut = new BigUint64Array(buffer, x.batch_out(), 2 * batchKeys);
  batchValidity = memory.subarray(x.batch_validity(), x.batch_validity() + batchKeys / 8 + 1);
  const n = x.version();
  libraryVersion = `${Math.floor(n / 10000)}.${Math.floor(n / 100) % 100}.${n % 100}`;
  wasm = x;
  failure = null;
}

const brand = (value) => Object.prototype.toString.call(value);

// An embedder's refusal to compile WebAssembly (a page's Content-Security-
// Policy, an edge runtime) as an error that says what to do about it.
function explainRefusal(error) {
  const message = String(error && error.message);
  if (!/unsafe-eval|content.security|csp|disallowed|refused/i.test(message)) {
    return error;
  }
  return new Error(
    "hash2 cannot compile its WebAssembly module here: a page's Content-Security-Policy " +
      "must allow it with 'wasm-unsafe-eval' in script-src, and an edge runtime that " +
      "forbids compiling must import hash2.wasm as a module and pass it to initSync() " +
      `(${message})`,
    { cause: error },
  );
}

function instantiateSync(source) {
  try {
    const module = brand(source) === "[object WebAssembly.Module]" ? source : new WebAssembly.Module(source);
    attach(new WebAssembly.Instance(module, {}));
  } catch (error) {
    throw explainRefusal(error);
  }
}

// Where init() finds the module with no argument; an entry that ships the
// module (embedded, imported or beside itself) sets it.
let defaultSource = null;

/**
 * Makes the module's instance from a compiled WebAssembly.Module or the
 * bytes of hash2.wasm (by default, what the entry embeds or imports),
 * unless one is ready; throws what stops it.
 */
function initSync(source) {
  if (wasm !== null) {
    return;
  }
  if (source === undefined) {
    source = defaultSource && defaultSource();
    if (!source || typeof source === "string" || brand(source) === "[object URL]") {
      throw new Error("hash2: initSync() needs the module here: pass hash2.wasm's bytes or WebAssembly.Module, or await init()");
    }
  }
  instantiateSync(source);
}

/**
 * Makes the module's instance, unless one is ready, from `source`: a
 * WebAssembly.Module, the bytes of hash2.wasm, a Response or its promise,
 * or a URL to fetch; by default, from what the entry ships. Resolves when
 * every function can be called; rejects with what stops it.
 */
async function init(source) {
  if (wasm !== null) {
    return;
  }
  if (source === undefined) {
    if (failure !== null) {
      throw failure;
    }
    source = defaultSource && defaultSource();
    if (!source) {
      throw new Error(
        "hash2: init() has no URL of hash2.wasm here (this bundle has no import.meta.url): " +
          "serve node_modules/hash2/dist/hash2.wasm with the page and pass its URL, init(url), or its bytes or WebAssembly.Module",
      );
    }
  }
  source = await source;
  if (typeof source === "string" || brand(source) === "[object URL]") {
    source = await fetch(source);
  }
  try {
    if (brand(source) === "[object Response]") {
      if (!source.ok) {
        throw new Error(`hash2: fetching ${source.url} gave HTTP ${source.status}`);
      }
      source = await source.arrayBuffer();
    }
    const module = brand(source) === "[object WebAssembly.Module]" ? source : await WebAssembly.compile(source);
    const instance = await WebAssembly.instantiate(module, {});
    if (wasm === null) {
      attach(instance);
    }
  } catch (error) {
    throw explainRefusal(error);
  }
}

// Set while a batch reads its keys: a getter or proxy among them that calls
// the package would overwrite the keys gathered in the module's memory.
let busy = false;

function notReady() {
  if (busy) {
    throw new Error("hash2: called while atonce64Many or atonce128Many reads its keys (from a getter or proxy of keys)");
  }
  throw failure ?? new Error("hash2: call await init() or initSync() first: this entry does not load the module by itself");
}

const MAX_SEED = (1n << 64n) - 1n;

// Where the runtime has no TextEncoder (Jest's jsdom environment), the
// package still loads and hashes bytes; every string throws, saying why.
const hasTextEncoder = typeof TextEncoder === "function";
const encoder = hasTextEncoder
  ? new TextEncoder()
  : {
      encodeInto() {
        throw new TypeError("hash2: hashing a string needs TextEncoder, which this runtime lacks; pass the UTF-8 bytes instead");
      },
    };

// A seed as the BigInt the module takes: a bigint in 0 ... 2^64 - 1 or a
// non-negative safe integer; anything else throws, naming the argument.
function toSeed(seed, name) {
  if (seed === undefined) {
    return 0n;
  }
  if (typeof seed === "bigint") {
    if (seed < 0n || seed > MAX_SEED) {
      throw new RangeError(`${name} must be in 0 ... 2^64 - 1, got ${seed}`);
    }
    return seed;
  }
  if (typeof seed === "number") {
    if (!Number.isSafeInteger(seed) || seed < 0) {
      throw new RangeError(`${name} must be a non-negative safe integer or a bigint, got ${seed}`);
    }
    return BigInt(seed);
  }
  throw new TypeError(`${name} must be a bigint or a number, got ${typeof seed}`);
}

// Brand checks that hold for buffers of any realm (a vm context, an iframe,
// jsdom): the getters throw for anything without the internal slot.
const arrayBufferLength = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "byteLength").get;
const sharedBufferLength =
  typeof SharedArrayBuffer === "function"
    ? Object.getOwnPropertyDescriptor(SharedArrayBuffer.prototype, "byteLength").get
    : null;

function isBuffer(value) {
  try {
    arrayBufferLength.call(value);
    return true;
  } catch {
    // not an ArrayBuffer
  }
  try {
    sharedBufferLength?.call(value);
    return sharedBufferLength !== null;
  } catch {
    return false;
  }
}

// A detached buffer reads as empty; where ArrayBuffer has no `detached`
// (Node 20), only a view over it refuses to be made.
const detachedGetter = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "detached")?.get;

function isDetached(buffer) {
  if (buffer.byteLength !== 0) {
    return false;
  }
  if (detachedGetter !== undefined) {
    try {
      return detachedGetter.call(buffer);
    } catch {
      return false; // a SharedArrayBuffer
    }
  }
  try {
    new Uint8Array(buffer);
    return false;
  } catch {
    return true;
  }
}

// An argument's name for an error: a number is the index of a batch's key.
const argument = (name) => (typeof name === "number" ? `keys[${name}]` : name);
const detached = (name, isView) =>
  new TypeError(`${argument(name)} is ${isView ? "a view of a" : "a"} detached ArrayBuffer: its bytes were transferred`);
const outOfBounds = (name) =>
  new TypeError(`${argument(name)} is a view out of its buffer's bounds: the buffer was resized below it`);

// The views' own getters and methods, which a subclass cannot override.
const typedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
const viewGetter = (name) => Object.getOwnPropertyDescriptor(typedArrayPrototype, name).get;
const viewBuffer = viewGetter("buffer");
const viewOffset = viewGetter("byteOffset");
const viewLength = viewGetter("byteLength");
const viewSlice = typedArrayPrototype.slice;
const dataViewLength = Object.getOwnPropertyDescriptor(DataView.prototype, "byteLength").get;

const resizableGetter = Object.getOwnPropertyDescriptor(ArrayBuffer.prototype, "resizable")?.get;

function isResizable(buffer) {
  try {
    return resizableGetter?.call(buffer) === true;
  } catch {
    return false; // a SharedArrayBuffer, which cannot shrink
  }
}

// Throws if a view that reads as empty is not: one of a detached buffer, or
// one left out of bounds by a resizable buffer's resize() (where slice()
// refuses it too; only a resizable buffer can leave a view so).
function checkEmptyView(view, name) {
  const buffer = view.buffer;
  if (isDetached(buffer)) {
    throw detached(name, true);
  }
  if (!isResizable(buffer)) {
    return;
  }
  try {
    if (brand(view) === "[object DataView]") {
      dataViewLength.call(view);
    } else {
      viewSlice.call(view, 0, 0);
    }
  } catch {
    throw outOfBounds(name);
  }
}

// The bytes of data as a Uint8Array: any view of any buffer (a Node Buffer
// included), an ArrayBuffer or SharedArrayBuffer, of any realm; strings are
// handled by the callers.
function toBytes(data, name) {
  if (data instanceof Uint8Array) {
    if (data.length === 0) {
      checkEmptyView(data, name);
    }
    return data;
  }
  if (ArrayBuffer.isView(data)) {
    let length;
    try {
      length = data.byteLength; // a DataView's getter throws once detached or out of bounds
    } catch {
      length = 0;
    }
    if (length === 0) {
      checkEmptyView(data, name);
    }
    return new Uint8Array(data.buffer, data.byteOffset, length);
  }
  if (isBuffer(data)) {
    if (isDetached(data)) {
      throw detached(name, false);
    }
    return new Uint8Array(data);
  }
  throw new TypeError(
    `${argument(name)} must be a Uint8Array (or another ArrayBuffer view), an ArrayBuffer or a string, got ` +
      (data === null ? "null" : typeof data),
  );
}

// Copies bytes into the input buffer at `at`: a loop for the short keys,
// where it beats set()'s call (measured in Node 20: the two cost the same
// at about 30 bytes).
function load(bytes, from, length, at) {
  if (length <= 28) {
    for (let i = 0; i < length; i++) {
      input[at + i] = bytes[from + i];
    }
  } else {
    input.set(bytes.subarray(from, from + length), at);
  }
}

// Strings up to this many code units are encoded by writeUtf8, longer ones
// by TextEncoder.encodeInto, whose call costs as much as a loop over about
// 20 code units in Node 20 and over about 120 in Chromium 156 (measured
// from 4 to 100, ASCII and not).
// (Without TextEncoder none is, so that every string throws alike.)
const SHORT_STRING = !hasTextEncoder ? -1 : typeof process === "object" && process?.versions?.node ? 20 : 96;

// Writes the UTF-8 bytes of a short string into the input buffer at `at`
// (room for three bytes a code unit is the caller's) and returns their
// count. A lone surrogate is written as U+FFFD, as TextEncoder does.
function writeUtf8(text, at) {
  const n = text.length;
  let p = at;
  for (let i = 0; i < n; i++) {
    let c = text.charCodeAt(i);
    if (c < 0x80) {
      input[p++] = c;
    } else if (c < 0x800) {
      input[p++] = 0xc0 | (c >> 6);
      input[p++] = 0x80 | (c & 0x3f);
    } else {
      if (c >= 0xd800 && c <= 0xdfff) {
        const d = i + 1 < n ? text.charCodeAt(i + 1) : 0;
        if (c <= 0xdbff && d >= 0xdc00 && d <= 0xdfff) {
          c = 0x10000 + ((c - 0xd800) << 10) + (d - 0xdc00);
          input[p++] = 0xf0 | (c >> 18);
          input[p++] = 0x80 | ((c >> 12) & 0x3f);
          input[p++] = 0x80 | ((c >> 6) & 0x3f);
          input[p++] = 0x80 | (c & 0x3f);
          i++;
          continue;
        }
        c = 0xfffd;
      }
      input[p++] = 0xe0 | (c >> 12);
      input[p++] = 0x80 | ((c >> 6) & 0x3f);
      input[p++] = 0x80 | (c & 0x3f);
    }
  }
  return p - at;
}

// Writes a string's UTF-8 bytes into the input buffer at `at` and returns
// their count, or -1 where they may not fit in `room` bytes.
function loadString(text, at, room) {
  const n = text.length;
  if (n * 3 > room) {
    return -1;
  }
  if (n <= SHORT_STRING) {
    return writeUtf8(text, at);
  }
  return encoder.encodeInto(text, at === 0 ? input : input.subarray(at)).written;
}

const u64 = (value) => BigInt.asUintN(64, value);
const hex64 = (value) => value.toString(16).padStart(16, "0");

// The one-shot hash of bytes longer than the input buffer, through it in
// pieces with the length first; pieces are whole blocks but the last.
function piecewise(bytes, seed, finish) {
  const length = bytes.length;
  wasm.pieces_start(BigInt(length), seed);
  let at = 0;
  for (; length - at > inputSize; at += inputSize) {
    input.set(bytes.subarray(at, at + inputSize));
    wasm.pieces_absorb(inputSize);
  }
  input.set(bytes.subarray(at));
  return finish(length - at);
}

// The end of the next slice of text from `at` that encodes into `room`
// bytes whatever it holds (three bytes at most a code unit), never between
// the two halves of a surrogate pair.
function sliceEnd(text, at, room) {
  let end = Math.min(text.length, at + Math.floor(room / 3));
  const last = text.charCodeAt(end - 1);
  if (end < text.length && last >= 0xd800 && last <= 0xdbff) {
    end--;
  }
  return end;
}

// A long ASCII string hashed as it is encoded through the input buffer in
// slices (its UTF-8 length, which the one-shot hash takes first, is its
// length); undefined at the first slice that is not ASCII. Bytes left over
// past the last whole block of one fill move to the front of the next.
function hashAsciiString(text, seed, finish) {
  wasm.pieces_start(BigInt(text.length), seed);
  let carry = 0;
  for (let at = 0; ; ) {
    const end = Math.min(text.length, at + inputSize - carry);
    const { read, written } = encoder.encodeInto(text.substring(at, end), input.subarray(carry));
    if (written !== read) {
      return undefined;
    }
    const filled = carry + written;
    at += read;
    if (at === text.length) {
      return finish(filled);
    }
    const whole = filled - (filled % 32);
    wasm.pieces_absorb(whole);
    carry = filled - whole;
    input.copyWithin(0, whole, filled);
  }
}

// Any other long string is encoded once, by one encodeInto (TextEncoder's
// encode() takes twice as long), into scratch memory that is kept for the
// next while it is at most SCRATCH_KEPT bytes: counting the bytes first and
// encoding again would cost twice the encoding.
const SCRATCH_KEPT = 8 << 20;
let scratch = new Uint8Array(0);

function hashLongString(text, seed, finish) {
  const ascii = hashAsciiString(text, seed, finish);
  if (ascii !== undefined) {
    return ascii;
  }
  const room = 3 * text.length;
  const into = scratch.length >= room ? scratch : new Uint8Array(room);
  if (room <= SCRATCH_KEPT) {
    scratch = into;
  }
  const { written } = encoder.encodeInto(text, into);
  return piecewise(into.subarray(0, written), seed, finish);
}

// The one-shot hashes of any data; the 128-bit one leaves its second word
// in the module, for second().
function hashAny(data, seed, short, finish, name) {
  if (typeof data === "string") {
    const n = loadString(data, 0, inputSize);
    return n >= 0 ? short(n, seed) : hashLongString(data, seed, finish);
  }
  const bytes = toBytes(data, name);
  if (bytes.length <= inputSize) {
    load(bytes, 0, bytes.length, 0);
    return short(bytes.length, seed);
  }
  return piecewise(bytes, seed, finish);
}

function hash64(data, seed, name = "data") {
  return u64(hashAny(data, seed, wasm.h64, wasm.pieces_finish64, name));
}

// The two words of the 128-bit hash, first and second.
function hash128(data, seed, name = "data") {
  const first = hashAny(data, seed, wasm.h128, wasm.pieces_finish128, name);
  return [u64(first), u64(wasm.second())];
}

/**
 * The 64-bit hash of data under seed (0 by default), as a bigint: the value
 * of the C function hash2_atonce, and of `wordhash` for a word.
 */
function atonce64(data, seed) {
  if (wasm === null || busy) notReady();
  return hash64(data, toSeed(seed, "seed"));
}

/** atonce64 as 16 lowercase hex digits, as `wordhash` prints it. */
function atonce64Hex(data, seed) {
  if (wasm === null || busy) notReady();
  return hex64(hash64(data, toSeed(seed, "seed")));
}

/**
 * The 128-bit hash of data under seed, as one bigint: the C function's first
 * word high, its second low, as the Python package gives it.
 */
function atonce128(data, seed) {
  if (wasm === null || busy) notReady();
  const [first, second] = hash128(data, toSeed(seed, "seed"));
  return (first << 64n) | second;
}

/** atonce128 as 32 lowercase hex digits, the first word's first. */
function atonce128Hex(data, seed) {
  if (wasm === null || busy) notReady();
  const [first, second] = hash128(data, toSeed(seed, "seed"));
  return hex64(first) + hex64(second);
}

// Many keys in one call. Keys are gathered into the input buffer, up to
// batchKeys of them, and hashed by one call of the module's batch function;
// a key too long for the buffer is hashed on its own.
const typedArrayTag = (value) => (ArrayBuffer.isView(value) ? value[Symbol.toStringTag] : undefined);

// The seeds of a batch: one for every key, or a BigUint64Array of one a key.
function batchSeedsOf(seed, count) {
  if (typedArrayTag(seed) === "BigUint64Array") {
    if (seed.length === 0) {
      checkEmptyView(seed, "seed");
    }
    if (seed.length !== count) {
      throw new RangeError(`seed holds ${seed.length} seeds for ${count} keys`);
    }
    return { seed: 0n, seeds: seed };
  }
  return { seed: toSeed(seed, "seed"), seeds: null };
}

class Batch {
  constructor(count, seed, wide) {
    const { seed: common, seeds } = batchSeedsOf(seed, count);
    this.seed = common;
    this.seeds = seeds;
    this.wide = wide;
    this.result = new BigUint64Array(wide ? 2 * count : count);
    this.first = 0; // the index of the gathered keys' first
    this.keys = 0; // how many are gathered
    this.bytes = 0; // and their bytes
    this.missing = false;
    this.asciiFrom = 0; // the first key where a run of strings may be encoded at once
    this.runLimit = batchKeys; // and the most keys such a run takes
    this.skip = JOINED_RUN / 2; // the keys left alone after a run that had none
    this.viewsFrom = 0; // the first key where a run of adjacent views may be copied at once
    this.viewsSkip = JOINED_RUN; // and the keys left alone after a try that found none
    batchOffsets[0] = 0;
    batchValidity.fill(0xff); // a call that threw may have left bits clear
  }

  seedOf(i) {
    if (this.seeds === null) {
      return this.seed;
    }
    if (i >= this.seeds.length) {
      this.seedsOfGathered(1); // throws: the seeds went while the keys were read
    }
    return this.seeds[i];
  }

  // The seeds of the k keys gathered, which a getter among the keys may
  // have detached or shrunk.
  seedsOfGathered(k) {
    let seeds;
    try {
      seeds = this.seeds.subarray(this.first, this.first + k);
    } catch {
      seeds = null;
    }
    if (seeds === null || seeds.length !== k) {
      throw new TypeError("seed was detached or shrunk while the keys were read");
    }
    return seeds;
  }

  // Hashes the gathered keys, those whose bit in batchValidity from bit
  // `validityOffset` on is clear as missing (none with -1); the next
  // gathered starts at `next`.
  flush(next, validityOffset = this.missing ? 0 : -1) {
    const k = this.keys;
    if (k > 0) {
      const perKey = this.seeds !== null;
      if (perKey) {
        batchSeeds.set(this.seedsOfGathered(k));
      }
      if (this.wide) {
        wasm.batch128(k, this.seed, perKey ? 1 : 0, validityOffset);
        this.result.set(batchOut.subarray(0, 2 * k), 2 * this.first);
      } else {
        wasm.batch64(k, this.seed, perKey ? 1 : 0, validityOffset);
        this.result.set(batchOut.subarray(0, k), this.first);
      }
      if (validityOffset >= 0) {
        batchValidity.fill(0xff);
        this.missing = false;
      }
    }
    this.first = next;
    this.keys = 0;
    this.bytes = 0;
  }

  // Key i of `length` bytes, written at this.bytes, is gathered.
  gathered(length) {
    this.bytes += length;
    batchOffsets[++this.keys] = this.bytes;
    if (this.keys === batchKeys) {
      this.flush(this.first + this.keys);
    }
  }

  missingKey() {
    const k = this.keys;
    batchValidity[k >> 3] &= ~(1 << (k & 7));
    this.missing = true;
    this.gathered(0);
  }

  // A key too long for the buffer, hashed on its own as key i.
  alone(i, data, name, seed = this.seedOf(i)) {
    this.flush(i + 1);
    if (this.wide) {
      const [first, second] = hash128(data, seed, name);
      this.result[2 * i] = first;
      this.result[2 * i + 1] = second;
    } else {
      this.result[i] = hash64(data, seed, name);
    }
  }
}

function keysError() {
  return new TypeError(
    "keys must be an array of strings and byte views (null for a missing key), " +
      "or { data: Uint8Array, offsets: Uint32Array, valid?: Uint8Array }",
  );
}

// A run of strings from keys[i] gathered by one encodeInto of their
// concatenation, as far as it is ASCII: there each key's bytes are its code
// units, so its offsets are written as the run is read. Returns how many
// keys it gathered (0: none); the key that holds the first wider character
// is left to the caller, which encodes it alone, and the next run is tried
// after it, at most twice as long as this one (so that a column with a
// wider character every few keys is not joined again and again for a few
// keys each time).
const JOINED_RUN = 16;
const NOT_ASCII = /[^\x00-\x7f]/;

function gatherAsciiRun(batch, keys, i) {
  const at = batch.bytes;
  const room = inputSize - at;
  const last = Math.min(keys.length, i + batchKeys - batch.keys, i + batch.runLimit);
  // Concatenated as it goes (Node 20's join() of short strings costs a
  // third more than the pieces' flattening by encodeInto); the offsets past
  // batch.keys count only once the run is taken.
  let joined = "";
  let end = i;
  let length = 0;
  for (let k = batch.keys; end < last; end++) {
    const key = keys[end];
    if (typeof key !== "string" || length + key.length > room) {
      break;
    }
    joined += key;
    length += key.length;
    batchOffsets[++k] = at + length;
  }
  if (end - i < JOINED_RUN) {
    batch.asciiFrom = i + JOINED_RUN;
    return 0;
  }
  // With room for one byte a code unit, all of it is read only where every
  // code unit is ASCII; otherwise the bytes up to the first wider character
  // are still each key's.
  const { read } = encoder.encodeInto(joined, input.subarray(at, at + length));
  if (read === length) {
    batch.skip = JOINED_RUN / 2;
    batch.runLimit = Math.min(batchKeys, 2 * batch.runLimit);
  } else {
    const wide = joined.search(NOT_ASCII);
    let k = i;
    for (length = 0; length + keys[k].length <= wide; k++) {
      length += keys[k].length;
    }
    end = k;
    // Past the key with the wider character; when that was the first,
    // past twice as many keys as the last time that happened in a row, each
    // then encoded alone.
    if (end === i) {
      batch.skip = Math.min(batchKeys, 2 * batch.skip);
      batch.asciiFrom = i + batch.skip;
    } else {
      batch.skip = JOINED_RUN / 2;
      batch.asciiFrom = end + 1;
    }
    batch.runLimit = Math.max(JOINED_RUN, 2 * (end - i));
  }
  batch.keys += end - i;
  batch.bytes += length;
  if (batch.keys === batchKeys) {
    batch.flush(batch.first + batch.keys);
  }
  return end - i;
}

// A run of Uint8Arrays from keys[i], which fits in the input buffer, each
// starting in the same buffer where the one before ends (the subarrays of
// one array that a parser or a pooled allocator hands out), gathered by
// one copy. Returns how many keys it gathered (0: none, and the next try is
// put off twice as far as the last, for views of buffers of their own).
function gatherViewRun(batch, keys, i) {
  const at = batch.bytes;
  const room = inputSize - at;
  const last = Math.min(keys.length, i + batchKeys - batch.keys);
  const buffer = viewBuffer.call(keys[i]);
  const start = viewOffset.call(keys[i]);
  let end = start + viewLength.call(keys[i]);
  let k = batch.keys;
  batchOffsets[++k] = at + end - start;
  let j = i + 1;
  for (; j < last; j++) {
    const key = keys[j];
    // (An empty view at 0 may be one out of its buffer's bounds: left to
    // toBytes.)
    if (!(key instanceof Uint8Array) || viewBuffer.call(key) !== buffer || viewOffset.call(key) !== end || end === 0) {
      break;
    }
    const stop = end + viewLength.call(key);
    if (stop - start > room) {
      break;
    }
    end = stop;
    batchOffsets[++k] = at + end - start;
  }
  if (j === i + 1) {
    batch.viewsFrom = i + batch.viewsSkip;
    batch.viewsSkip = Math.min(batchKeys, 2 * batch.viewsSkip);
    return 0;
  }
  batch.viewsSkip = JOINED_RUN;
  input.set(new Uint8Array(buffer, start, end - start), at);
  batch.keys = k;
  batch.bytes += end - start;
  if (batch.keys === batchKeys) {
    batch.flush(batch.first + batch.keys);
  }
  return j - i;
}

function manyOfArray(keys, seed, wide) {
  const count = keys.length;
  const batch = new Batch(count, seed, wide);
  for (let i = 0; i < count; i++) {
    if (i >= batch.asciiFrom) {
      const run = gatherAsciiRun(batch, keys, i);
      if (run > 0) {
        i += run - 1;
        continue;
      }
    }
    const key = keys[i];
    if (key === null || key === undefined) {
      batch.missingKey();
    } else if (typeof key === "string") {
      let n = loadString(key, batch.bytes, inputSize - batch.bytes);
      if (n < 0) {
        batch.flush(i);
        n = loadString(key, 0, inputSize);
        if (n < 0) {
          batch.alone(i, key, i);
          continue;
        }
      }
      batch.gathered(n);
    } else {
      const bytes = toBytes(key, i);
      const n = bytes.length;
      if (n > inputSize - batch.bytes) {
        batch.flush(i);
        if (n > inputSize) {
          batch.alone(i, bytes, i);
          continue;
        }
      }
      if (bytes === key && i >= batch.viewsFrom) {
        const run = gatherViewRun(batch, keys, i);
        if (run > 0) {
          i += run - 1;
          continue;
        }
      }
      load(bytes, 0, n, batch.bytes);
      batch.gathered(n);
    }
  }
  batch.flush(count);
  return batch.result;
}

const bit = (bitmap, i) => (bitmap[i >> 3] >> (i & 7)) & 1;

function manyOfColumn(keys, seed, wide) {
  const data = toBytes(keys.data, "keys.data");
  const offsets = keys.offsets;
  if (typedArrayTag(offsets) !== "Uint32Array") {
    throw new TypeError("keys.offsets must be a Uint32Array of one offset more than there are keys");
  }
  if (offsets.length === 0) {
    throw isDetached(offsets.buffer)
      ? detached("keys.offsets", true)
      : new TypeError("keys.offsets must be a Uint32Array of one offset more than there are keys");
  }
  const count = offsets.length - 1;
  const valid = keys.valid === undefined || keys.valid === null ? null : toBytes(keys.valid, "keys.valid");
  if (valid !== null && valid.length * 8 < count) {
    throw new RangeError(`keys.valid has ${valid.length * 8} bits for ${count} keys`);
  }
  const batch = new Batch(count, seed, wide);
  const limit = data.length;
  if (offsets[0] > limit) {
    throw new RangeError(`keys.offsets[0] is ${offsets[0]}, past the end of keys.data (${limit} bytes)`);
  }
  for (let first = 0; first < count; ) {
    // The keys from `first` whose bytes fit in the buffer, their offsets
    // checked on the way.
    const base = offsets[first];
    let end = first;
    while (end < count && end - first < batchKeys) {
      const stop = offsets[end + 1];
      if (stop < offsets[end] || stop > limit) {
        throw new RangeError(
          `keys.offsets[${end + 1}] is ${stop}: offsets must not decrease nor pass the end of keys.data (${limit} bytes)`,
        );
      }
      if (stop - base > inputSize) {
        break;
      }
      batchOffsets[end - first + 1] = stop - base;
      end++;
    }
    if (end === first) {
      const present = valid === null || bit(valid, first);
      batch.first = first;
      if (present) {
        batch.alone(first, data.subarray(base, offsets[first + 1]), "keys.data");
      } else {
        // A missing key: the empty key under the seed's complement.
        batch.alone(first, new Uint8Array(0), "keys.data", batch.seedOf(first) ^ 0xffffffffffffffffn);
      }
      first++;
      continue;
    }
    input.set(data.subarray(base, offsets[end]));
    batch.first = first;
    batch.keys = end - first;
    if (valid !== null) {
      batchValidity.set(valid.subarray(first >> 3, ((end - 1) >> 3) + 1));
      batch.flush(end, first & 7);
    } else {
      batch.flush(end);
    }
    first = end;
  }
  return batch.result;
}

function many(keys, seed, wide) {
  if (wasm === null || busy) notReady();
  busy = true;
  try {
    if (Array.isArray(keys)) {
      return manyOfArray(keys, seed, wide);
    }
    if (keys !== null && typeof keys === "object" && "offsets" in keys) {
      return manyOfColumn(keys, seed, wide);
    }
    throw keysError();
  } finally {
    busy = false;
  }
}

/**
 * The 64-bit hashes of many keys, in a BigUint64Array: keys[i]'s the value
 * atonce64(keys[i], seed) gives, or with a BigUint64Array of seeds,
 * atonce64(keys[i], seed[i]); a missing key's result is the empty key's
 * under the seed's complement, atonce64("", seed ^ 0xffffffffffffffffn).
 */
function atonce64Many(keys, seed) {
  return many(keys, seed, false);
}

/**
 * The 128-bit hashes of many keys, two words a key in a BigUint64Array:
 * [2 i] the first (atonce128's high 64 bits), [2 i + 1] the second; a
 * missing key's result is the empty key's under the seed's complement.
 */
function atonce128Many(keys, seed) {
  return many(keys, seed, true);
}

const DEFAULT_SEED_A = 0n;
const DEFAULT_SEED_B = 0x9e3779b97f4a7c15n;

// A structured clone of a stream would be a plain object without its state:
// a symbol in an own enumerable property (the only kind a clone reads) makes
// structuredClone() and postMessage() throw a DataCloneError instead. It is
// no part of the interface (undeclared in the types). It stays a plain
// field: made read-only by Object.defineProperty or Object.freeze, it cost
// 25 to 60 % of a stream's time for a short message, made, updated and
// read (measured in Node 20).
const NOT_CLONEABLE = Symbol("a hash2 Stream cannot be cloned: send its message, or copy() it");

// U+FFFD in UTF-8: a lone surrogate's bytes.
const REPLACEMENT = [0xef, 0xbf, 0xbd];
const isHighSurrogate = (c) => c >= 0xd800 && c <= 0xdbff;

/**
 * A message hashed in pieces. The digests can be read at any point and
 * again, and the message goes on. Without seeds it uses (0,
 * 0x9E3779B97F4A7C15), as C++'s hash2::stream and Python's Stream() do.
 * Its state is 80 bytes of JavaScript memory, copied into the module for
 * each call: a stream holds nothing of the module's and needs no freeing.
 */
class Stream {
  #seedA;
  #seedB;
  #record = new Uint8Array(RECORD_SIZE);
  // A high surrogate that ended the last string added, which waits for the
  // next (its pair's low half may start it); "" when none.
  #pending = "";

  constructor(seedA, seedB) {
    this.#seedA = seedA === undefined ? DEFAULT_SEED_A : toSeed(seedA, "seedA");
    this.#seedB = seedB === undefined ? DEFAULT_SEED_B : toSeed(seedB, "seedB");
    this.cloning = NOT_CLONEABLE;
    this.reset();
  }

  static get defaultSeedA() {
    return DEFAULT_SEED_A;
  }

  static get defaultSeedB() {
    return DEFAULT_SEED_B;
  }

  /** Adds data to the message; returns this stream. */
  update(data) {
    if (wasm === null || busy) notReady();
    if (typeof data === "string") {
      if (!hasTextEncoder) {
        encoder.encodeInto(); // throws, whatever the string
      }
      let text = this.#pending === "" ? data : this.#pending + data;
      let pending = "";
      if (text.length > 0 && isHighSurrogate(text.charCodeAt(text.length - 1))) {
        pending = text[text.length - 1];
        text = text.slice(0, -1);
      }
      record.set(this.#record);
      for (let at = 0; at < text.length; ) {
        const end = sliceEnd(text, at, 3 * inputSize);
        const { read, written } = encoder.encodeInto(text.substring(at, end), input);
        wasm.stream_update(written);
        at += read;
      }
      this.#record.set(record);
      this.#pending = pending;
      return this;
    }
    const bytes = toBytes(data, "data");
    if (bytes.length === 0) {
      return this;
    }
    record.set(this.#record);
    this.#flushPending();
    for (let at = 0; at < bytes.length; at += inputSize) {
      const n = Math.min(inputSize, bytes.length - at);
      load(bytes, at, n, 0);
      wasm.stream_update(n);
    }
    this.#record.set(record);
    return this;
  }

  // A pending high surrogate is a lone one once bytes follow it: U+FFFD,
  // into the record in the module.
  #flushPending() {
    if (this.#pending !== "") {
      input.set(REPLACEMENT);
      wasm.stream_update(REPLACEMENT.length);
      this.#pending = "";
    }
  }

  // The message so far in the module's record, for a digest: a pending high
  // surrogate as U+FFFD there, and still pending in the stream.
  #loadForDigest() {
    if (wasm === null || busy) notReady();
    record.set(this.#record);
    if (this.#pending !== "") {
      input.set(REPLACEMENT);
      wasm.stream_update(REPLACEMENT.length);
    }
  }

  /** The 64-bit digest of the message so far. */
  digest64() {
    this.#loadForDigest();
    return u64(wasm.stream_final64());
  }

  digest64Hex() {
    return hex64(this.digest64());
  }

  /** The 128-bit digest of the message so far, first word high. */
  digest128() {
    const [first, second] = this.#words128();
    return (first << 64n) | second;
  }

  digest128Hex() {
    const [first, second] = this.#words128();
    return hex64(first) + hex64(second);
  }

  /** Starts a new message under the same seeds; returns this stream. */
  reset() {
    if (wasm === null || busy) notReady();
    wasm.stream_init(this.#seedA, this.#seedB);
    this.#record.set(record);
    this.#pending = "";
    return this;
  }

  /** An independent stream with the same seeds and message so far. */
  copy() {
    const twin = new Stream(this.#seedA, this.#seedB);
    twin.#record.set(this.#record);
    twin.#pending = this.#pending;
    return twin;
  }

  #words128() {
    this.#loadForDigest();
    const first = wasm.stream_final128();
    return [u64(first), u64(wasm.second())];
  }
}

// What an entry with the module embedded decodes (by itself: atob is one
// of the globals a runtime may lack).
function decodeBase64(text) {
  const digits = new Uint8Array(128);
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (let i = 0; i < 64; i++) {
    digits[alphabet.charCodeAt(i)] = i;
  }
  const length = text.length - (text.endsWith("==") ? 2 : text.endsWith("=") ? 1 : 0);
  const bytes = new Uint8Array((length * 3) >> 2);
  let bits = 0;
  let held = 0;
  let at = 0;
  for (let i = 0; i < length; i++) {
    bits = (bits << 6) | digits[text.charCodeAt(i)];
    held += 6;
    if (held >= 8) {
      held -= 8;
      bytes[at++] = (bits >> held) & 0xff;
    }
  }
  return bytes;
}

// The entry's own start: makes the instance now from `source` (a module or
// bytes), or keeps why it could not for init() and every call to throw.
function start(source) {
  try {
    instantiateSync(typeof source === "function" ? source() : source);
  } catch (error) {
    failure = error;
  }
}
