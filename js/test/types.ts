// SPDX-License-Identifier: MIT
// A consumer in TypeScript: compiled with tsc --strict by npm run check-types,
// so that the declarations describe every documented call.
import {
  atonce128,
  atonce128Hex,
  atonce128Many,
  atonce64,
  atonce64Hex,
  atonce64Many,
  init,
  initSync,
  libraryVersion,
  Stream,
  version,
  type Data,
  type Keys,
  type Seed,
} from "hash2";
import { init as initLater, atonce64 as atonce64Later } from "hash2/init";
// Node gives no WebAssembly.Module for hash2.wasm (types-workerd.ts: workerd does).
// @ts-expect-error: TS2306, no module declared here
import notGivenHere from "hash2/hash2.wasm";

const inputs: Data[] = ["hello", new Uint8Array(3), new ArrayBuffer(4), new DataView(new ArrayBuffer(2)), new Uint32Array(1)];
const seeds: Seed[] = [0, 7n, Number.MAX_SAFE_INTEGER];
const h: bigint = atonce64("hello");
const hex: string = atonce64Hex(inputs[1], seeds[1]);
const wide: bigint = atonce128(inputs[2]);
const wideHex: string = atonce128Hex("abc", 9);
const s: Stream = new Stream().update("a").update(new Uint8Array([1])).reset().copy();
const d: [bigint, string, bigint, string] = [s.digest64(), s.digest64Hex(), s.digest128(), s.digest128Hex()];
const defaults: bigint = Stream.defaultSeedA + Stream.defaultSeedB;
const keys: Keys[] = [["a", new Uint8Array(2), null, undefined], { data: new Uint8Array(4), offsets: new Uint32Array([0, 4]) }];
const many: BigUint64Array = atonce64Many(keys[0], new BigUint64Array(4));
const pairs: BigUint64Array = atonce128Many(keys[1], 5n);
const ready: Promise<void> = init();
initSync(new Uint8Array(0));
initSync();
console.log(h, hex, wide, wideHex, d, defaults, version, libraryVersion, many, pairs, ready, notGivenHere, initLater().then(() => atonce64Later("x")));
