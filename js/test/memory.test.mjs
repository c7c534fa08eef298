// SPDX-License-Identifier: MIT
// Streams hold nothing of the module's: a million created and dropped leave
// the heap where it was.
import assert from "node:assert/strict";
import { test } from "node:test";

import { Stream } from "hash2";

function heapAfterCollection() {
  for (let i = 0; i < 3; i++) {
    globalThis.gc?.();
  }
  return process.memoryUsage().heapUsed;
}

test("a million streams created and dropped", () => {
  const expected = new Stream().update("abc").digest64();
  const before = heapAfterCollection();
  for (let i = 0; i < 1_000_000; i++) {
    const s = new Stream().update("abc");
    if (i % 100_000 === 0) {
      assert.equal(s.digest64(), expected);
    }
  }
  const after = heapAfterCollection();
  const growth = after - before;
  console.log(`heap before ${before} B, after ${after} B`);
  // Flat: a leak of the 80-byte records alone would be 80 MB.
  assert.ok(growth < 16 * 1024 * 1024, `the heap grew by ${growth} bytes`);
});
