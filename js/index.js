// SPDX-License-Identifier: MIT
// hash2 for JavaScript: the library's one-shot hashes and stream, compiled
// to WebAssembly from its C++ sources, for Node 18 and later and browsers.
// The module is embedded and instantiated when this module is first
// imported (a top-level await), so every function is ready on import.
import { wasmBase64 } from "./dist/hash2_wasm.js";
import { version } from "./dist/version.js";

export { version };

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) {
    bytes[i] = binary.charCodeAt(i);
  }
  return bytes;
}

const { instance } = await WebAssembly.instantiate(decodeBase64(wasmBase64));
const wasm = instance.exports;

// The module's memory never grows, so these views stay valid.
const memory = new Uint8Array(wasm.memory.buffer);
const inputAt = wasm.input();
const inputSize = wasm.input_size();
const input = memory.subarray(inputAt, inputAt + inputSize);
const recordAt = wasm.record();
const RECORD_SIZE = 80;
const record = memory.subarray(recordAt, recordAt + RECORD_SIZE);

/** The version of the compiled library, as "major.minor.patch". */
export const libraryVersion = (() => {
  const n = wasm.version();
  return `${Math.floor(n / 10000)}.${Math.floor(n / 100) % 100}.${n % 100}`;
})();

const MAX_SEED = (1n << 64n) - 1n;
const encoder = new TextEncoder();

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
      throw new RangeError(
        `${name} must be a non-negative safe integer or a bigint, got ${seed}`,
      );
    }
    return BigInt(seed);
  }
  throw new TypeError(`${name} must be a bigint or a number, got ${typeof seed}`);
}

// The bytes of data as a Uint8Array: any view of any buffer (a Node Buffer
// included), an ArrayBuffer or SharedArrayBuffer; strings are handled by
// the callers.
function toBytes(data) {
  if (data instanceof Uint8Array) {
    return data;
  }
  if (ArrayBuffer.isView(data)) {
    return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  }
  if (
    data instanceof ArrayBuffer ||
    (typeof SharedArrayBuffer !== "undefined" && data instanceof SharedArrayBuffer)
  ) {
    return new Uint8Array(data);
  }
  throw new TypeError(
    "data must be a Uint8Array (or another ArrayBuffer view), an ArrayBuffer or a string, got " +
      (data === null ? "null" : typeof data),
  );
}

// Copies bytes into the input buffer: a loop for the short keys, where it
// beats set()'s call.
function load(bytes, from, length) {
  if (length <= 32) {
    for (let i = 0; i < length; i++) {
      input[i] = bytes[from + i];
    }
  } else {
    input.set(bytes.subarray(from, from + length));
  }
}

// Writes a string's UTF-8 bytes into the input buffer and returns their
// count, or -1 where they may not fit (the caller encodes it apart). ASCII
// keys are written by a loop, which for short keys beats encodeInto.
function loadString(text) {
  const n = text.length;
  if (n <= 32) {
    let i = 0;
    for (; i < n; i++) {
      const c = text.charCodeAt(i);
      if (c >= 0x80) {
        break;
      }
      input[i] = c;
    }
    if (i === n) {
      return n;
    }
  }
  if (n * 3 <= inputSize) {
    return encoder.encodeInto(text, input).written;
  }
  return -1;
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

// A string too long for the input buffer, encoded through it in bounded
// slices that always fit (three bytes at most per code unit, a surrogate
// pair never cut): given the whole rest of a string, some engines convert
// all of it on every call. The one-shot hashes take the UTF-8 length first.
// Most long strings are ASCII, whose UTF-8 length is their length: that is
// tried first, encoding once; at the first slice that holds a wider
// character the hash starts over with the length counted, by a pass of its
// own. No allocation either way.
function sliceEnd(text, at, room) {
  let end = Math.min(text.length, at + Math.floor(room / 3));
  const last = text.charCodeAt(end - 1);
  if (end < text.length && last >= 0xd800 && last <= 0xdbff) {
    end--;
  }
  return end;
}

function utf8Length(text) {
  let total = 0;
  for (let at = 0; at < text.length; ) {
    const end = sliceEnd(text, at, inputSize);
    total += encoder.encodeInto(text.substring(at, end), input).written;
    at = end;
  }
  return total;
}

// The hash of text whose UTF-8 length is `length`; with `asciiOnly`,
// undefined at the first slice that is not ASCII. Bytes left over past the
// last whole block of one fill move to the front of the next.
function hashStringOfLength(text, length, asciiOnly, seed, finish) {
  wasm.pieces_start(BigInt(length), seed);
  let carry = 0;
  for (let at = 0; ; ) {
    const end = sliceEnd(text, at, inputSize - carry);
    const { written } = encoder.encodeInto(text.substring(at, end), input.subarray(carry));
    if (asciiOnly && written !== end - at) {
      return undefined;
    }
    const filled = carry + written;
    at = end;
    if (at === text.length) {
      return finish(filled);
    }
    const whole = filled - (filled % 32);
    wasm.pieces_absorb(whole);
    carry = filled - whole;
    input.copyWithin(0, whole, filled);
  }
}

function hashLongString(text, seed, finish) {
  return (
    hashStringOfLength(text, text.length, true, seed, finish) ??
    hashStringOfLength(text, utf8Length(text), false, seed, finish)
  );
}

// The one-shot hashes of any data; the 128-bit one leaves its second word
// in the module, for second().
function hashAny(data, seed, short, finish) {
  if (typeof data === "string") {
    const n = loadString(data);
    return n >= 0 ? short(n, seed) : hashLongString(data, seed, finish);
  }
  const bytes = toBytes(data);
  if (bytes.length <= inputSize) {
    load(bytes, 0, bytes.length);
    return short(bytes.length, seed);
  }
  return piecewise(bytes, seed, finish);
}

function hash64(data, seed) {
  return u64(hashAny(data, seed, wasm.h64, wasm.pieces_finish64));
}

// The two words of the 128-bit hash, first and second.
function hash128(data, seed) {
  const first = hashAny(data, seed, wasm.h128, wasm.pieces_finish128);
  return [u64(first), u64(wasm.second())];
}

/**
 * The 64-bit hash of data under seed (0 by default), as a bigint: the value
 * of the C function hash2_atonce, and of `wordhash` for a word.
 */
export function atonce64(data, seed) {
  return hash64(data, toSeed(seed, "seed"));
}

/** atonce64 as 16 lowercase hex digits, as `wordhash` prints it. */
export function atonce64Hex(data, seed) {
  return hex64(hash64(data, toSeed(seed, "seed")));
}

/**
 * The 128-bit hash of data under seed, as one bigint: the C function's first
 * word high, its second low, as the Python package gives it.
 */
export function atonce128(data, seed) {
  const [first, second] = hash128(data, toSeed(seed, "seed"));
  return (first << 64n) | second;
}

/** atonce128 as 32 lowercase hex digits, the first word's first. */
export function atonce128Hex(data, seed) {
  const [first, second] = hash128(data, toSeed(seed, "seed"));
  return hex64(first) + hex64(second);
}

const DEFAULT_SEED_A = 0n;
const DEFAULT_SEED_B = 0x9e3779b97f4a7c15n;

/**
 * A message hashed in pieces. The digests can be read at any point and
 * again, and the message goes on. Without seeds it uses (0,
 * 0x9E3779B97F4A7C15), as C++'s hash2::stream and Python's Stream() do.
 * Its state is 80 bytes of JavaScript memory, copied into the module for
 * each call: a stream holds nothing of the module's and needs no freeing.
 */
export class Stream {
  #seedA;
  #seedB;
  #record = new Uint8Array(RECORD_SIZE);

  constructor(seedA, seedB) {
    this.#seedA = seedA === undefined ? DEFAULT_SEED_A : toSeed(seedA, "seedA");
    this.#seedB = seedB === undefined ? DEFAULT_SEED_B : toSeed(seedB, "seedB");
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
    if (typeof data === "string") {
      record.set(this.#record);
      for (let at = 0; at < data.length; ) {
        const end = sliceEnd(data, at, inputSize);
        wasm.stream_update(encoder.encodeInto(data.substring(at, end), input).written);
        at = end;
      }
      this.#record.set(record);
      return this;
    }
    const bytes = toBytes(data);
    if (bytes.length === 0) {
      return this;
    }
    record.set(this.#record);
    for (let at = 0; at < bytes.length; at += inputSize) {
      const n = Math.min(inputSize, bytes.length - at);
      load(bytes, at, n);
      wasm.stream_update(n);
    }
    this.#record.set(record);
    return this;
  }

  /** The 64-bit digest of the message so far. */
  digest64() {
    record.set(this.#record);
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
    wasm.stream_init(this.#seedA, this.#seedB);
    this.#record.set(record);
    return this;
  }

  /** An independent stream with the same seeds and message so far. */
  copy() {
    const twin = new Stream(this.#seedA, this.#seedB);
    twin.#record.set(this.#record);
    return twin;
  }

  #words128() {
    record.set(this.#record);
    const first = wasm.stream_final128();
    return [u64(first), u64(wasm.second())];
  }
}
