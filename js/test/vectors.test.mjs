// SPDX-License-Identifier: MIT
// The conformance vectors every binding checks (tests/vectors at the top of
// the source tree): the one-shot hashes of every input as bytes, as each
// other kind of data, and streamed at its cuts.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import * as hash2 from "hash2";
import { checkVectors, inputBytes } from "./vectors.mjs";

const vectors = JSON.parse(
  readFileSync(new URL("../../tests/vectors/hash2-vectors.json", import.meta.url), "utf8"),
);

test("every vector (one-shot, streamed, batches and rows), as the browser test checks them", () => {
  assert.ok(vectors.batch.length > 0 && vectors.rows.length > 0);
  const failures = checkVectors(vectors, hash2);
  assert.deepEqual(failures, []);
});

test("an input in a Node Buffer, an ArrayBuffer, a DataView and an offset view", () => {
  const data = inputBytes(1000);
  for (const length of [0, 5, 32, 33, 300, 1000]) {
    const expected = vectors.one_shot.find((c) => c.length === length && c.seed === "0000000000000001");
    const bytes = data.slice(0, length);
    const shifted = new Uint8Array(length + 3);
    shifted.set(bytes, 3);
    const forms = [
      Buffer.from(bytes),
      bytes.buffer,
      new DataView(bytes.buffer),
      shifted.subarray(3),
      new DataView(shifted.buffer, 3, length),
    ];
    for (const form of forms) {
      assert.equal(hash2.atonce64Hex(form, 1n), expected.h64, `${form.constructor.name} of ${length}`);
      assert.equal(hash2.atonce128Hex(form, 1), expected.h128);
    }
    assert.equal(hash2.atonce64(bytes, 1n), BigInt(`0x${expected.h64}`));
  }
});
