// SPDX-License-Identifier: MIT
/**
 * The bytes to hash: any view of any buffer (a Uint8Array, a Node Buffer, a
 * DataView, another typed array, read as its bytes), an ArrayBuffer or
 * SharedArrayBuffer, or a string, hashed as its UTF-8 bytes (a lone
 * surrogate as U+FFFD, as TextEncoder encodes it).
 */
export type Data = ArrayBufferView | ArrayBufferLike | string;

/** A seed: a bigint in 0 ... 2^64 - 1, or a non-negative safe integer. */
export type Seed = bigint | number;

/** The package's version, the library's: "major.minor.patch". */
export const version: string;
/** The version of the compiled library in the module; "" until it is ready. */
export const libraryVersion: string;

/**
 * What init() and initSync() make the module from: a WebAssembly.Module or
 * the bytes of hash2.wasm; init() also takes a Response, its promise, or a
 * URL to fetch. (Typed without the DOM's declarations, which a project for
 * Node may not have.)
 */
export type ModuleSource = ArrayBufferView | ArrayBufferLike | object;

/**
 * Resolves once every function can be called: at once from "hash2", which
 * is ready on import; from "hash2/init", which loads nothing until then,
 * after making the module from `source` or by default from what the entry
 * ships (hash2.wasm beside it in a page, fetched; the module embedded or
 * imported elsewhere). Rejects with what stops it, such as a
 * Content-Security-Policy without 'wasm-unsafe-eval'.
 */
export function init(source?: ModuleSource | string): Promise<void>;
/**
 * Makes the module from a compiled module or its bytes (by default, from
 * the module the entry embeds or imports), unless it is ready.
 */
export function initSync(source?: ModuleSource): void;

/** The 64-bit hash of data under seed (0 by default); `wordhash` prints it for a word. */
export function atonce64(data: Data, seed?: Seed): bigint;
/** atonce64 as 16 lowercase hex digits. */
export function atonce64Hex(data: Data, seed?: Seed): string;
/** The 128-bit hash as one bigint: the C function's first word high, its second low. */
export function atonce128(data: Data, seed?: Seed): bigint;
/** atonce128 as 32 lowercase hex digits, the first word's first. */
export function atonce128Hex(data: Data, seed?: Seed): string;

/**
 * Many keys: an array of strings and byte data (null or undefined for a
 * missing key), or a column in Apache Arrow's layout: `offsets` holds one
 * more entry than there are keys, key i being `data` from offsets[i] to
 * offsets[i + 1], and `valid`, if given, a bitmap (bit i of byte i >> 3,
 * least significant first) whose clear bits mark missing keys.
 */
export type Keys =
  | ReadonlyArray<Data | null | undefined>
  | { data: ArrayBufferView | ArrayBufferLike; offsets: Uint32Array; valid?: Uint8Array | null };

/** Seeds of a batch: one for every key, or a BigUint64Array of one a key. */
export type BatchSeed = Seed | BigUint64Array;

/**
 * The 64-bit hashes of many keys, each atonce64's value for its key and
 * seed; a missing key's result is the empty key's under the seed's
 * complement, atonce64("", seed ^ 0xffffffffffffffffn).
 */
export function atonce64Many(keys: Keys, seed?: BatchSeed): BigUint64Array;
/**
 * The 128-bit hashes of many keys, two words a key: [2 i] the first
 * (atonce128's high 64 bits), [2 i + 1] the second; a missing key's result
 * is the empty key's under the seed's complement.
 */
export function atonce128Many(keys: Keys, seed?: BatchSeed): BigUint64Array;

/**
 * A message hashed in pieces. Digests can be read at any point and again;
 * the message goes on. Without seeds: (0, 0x9E3779B97F4A7C15).
 */
export class Stream {
  constructor(seedA?: Seed, seedB?: Seed);
  static readonly defaultSeedA: bigint;
  static readonly defaultSeedB: bigint;
  /** Adds data to the message. */
  update(data: Data): this;
  digest64(): bigint;
  digest64Hex(): string;
  /** First word high, as atonce128. */
  digest128(): bigint;
  digest128Hex(): string;
  /** Starts a new message under the same seeds. */
  reset(): this;
  /** An independent stream with the same seeds and message so far. */
  copy(): Stream;
}
