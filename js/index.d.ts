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
/** The version of the compiled library in the module. */
export const libraryVersion: string;

/** The 64-bit hash of data under seed (0 by default); `wordhash` prints it for a word. */
export function atonce64(data: Data, seed?: Seed): bigint;
/** atonce64 as 16 lowercase hex digits. */
export function atonce64Hex(data: Data, seed?: Seed): string;
/** The 128-bit hash as one bigint: the C function's first word high, its second low. */
export function atonce128(data: Data, seed?: Seed): bigint;
/** atonce128 as 32 lowercase hex digits, the first word's first. */
export function atonce128Hex(data: Data, seed?: Seed): string;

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
