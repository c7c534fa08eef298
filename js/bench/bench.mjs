// SPDX-License-Identifier: MIT
// The package beside xxhash-wasm (its 64-bit functions) in one Node process,
// with the native C library built here (bench/native.cpp, g++ -O2) run on
// the same inputs for reference; prints a Markdown table.
//   node bench/bench.mjs [--no-native] [--quick]
// --quick: one short round, to show that it runs (CI), not to measure.
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import xxhash from "xxhash-wasm";

import * as hash2 from "hash2";
import { formatBench, runBench } from "./cases.mjs";
import { machine } from "./machine.mjs";

const root = fileURLToPath(new URL("../..", import.meta.url));
let native = null;
if (!process.argv.includes("--no-native")) {
  const program = join(mkdtempSync(join(tmpdir(), "hash2-bench-")), "native");
  execFileSync("g++", ["-std=c++20", "-O2", "-DNDEBUG", `-I${root}/include`,
    join(root, "js/bench/native.cpp"), join(root, "src/hash2.cpp"), "-o", program]);
  native = execFileSync(program, { encoding: "utf8" }).trim().split("\n").map((l) => JSON.parse(l));
}
const quick = process.argv.includes("--quick");
const rows = await runBench(hash2, await xxhash(), quick ? { rounds: 1, targetMs: 1 } : {});
console.log(`${machine()}; native: g++ -O2`);
console.log();
console.log(formatBench(rows, native));
