// SPDX-License-Identifier: MIT
// docs/javascript.md's sizes are those bench/sizes.mjs measures: the
// module's always, the bundles' where esbuild is installed (test/matrix).
import assert from "node:assert/strict";
import { test } from "node:test";

import { documentedRows, sizeRows } from "../bench/sizes.mjs";

test("the sizes docs/javascript.md states are the built package's", () => {
  const { rows } = sizeRows();
  assert.deepEqual(documentedRows().slice(0, rows.length), rows, "docs/javascript.md holds the table node bench/sizes.mjs prints (node bench/sizes.mjs --write puts it there)");
});
