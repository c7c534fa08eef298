// SPDX-License-Identifier: MIT
// The browser test: serves the package to headless Chromium as a page
// would load it (test/browser.html), which checks the conformance vectors
// and posts what it found back here. CHROMIUM names the browser (default:
// chromium on PATH, Debian's). With --bench the page also times the
// benchmark and this prints its table.
//   node test/browser.mjs [--bench]
import { join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

import { runPage } from "./chromium.mjs";

const packageDir = fileURLToPath(new URL("..", import.meta.url));
const vectorsFile = fileURLToPath(new URL("../../tests/vectors/hash2-vectors.json", import.meta.url));
const bench = process.argv.includes("--bench");

const result = await runPage({
  page: `/test/browser.html${bench ? "?bench" : ""}`,
  // Files of the package directory only, by their path below it.
  fileOf: (path) => {
    const file = path === "/vectors.json" ? vectorsFile : join(packageDir, normalize(path));
    return file.startsWith(packageDir) || file === vectorsFile ? file : null;
  },
  // test/csp.html?strict and ?wasm-unsafe-eval: the page under a policy.
  headersOf: (path, query) =>
    path === "/test/csp.html"
      ? { "content-security-policy": `script-src 'self'${query === "?strict" ? "" : " 'wasm-unsafe-eval'"}` }
      : {},
});

if (result.error) {
  console.error(`browser test: ${result.error}`);
  process.exit(1);
}
console.log(`browser: ${result.userAgent}`);
console.log(`atonce64Hex("hello") = ${result.hello}; ${result.cases} vectors checked`);
if (result.failures.length > 0 || result.hello !== "2a5f2abd74df73b4") {
  console.error(result.failures.slice(0, 20).join("\n"));
  console.error(`browser test: ${result.failures.length} vectors failed`);
  process.exit(1);
}
// Every module worker answered its first message; under script-src 'self'
// the import worked and init() named the directive; with it, all works.
const problems = [];
const lost = result.workers.filter((a) => a !== "2a5f2abd74df73b4");
if (lost.length > 0) problems.push(`module workers: ${lost.length} of 10 did not answer: ${lost[0]}`);
if (!/'wasm-unsafe-eval'/.test(result.strict.initError ?? "") || !/wasm-unsafe-eval/.test(result.strict.hello)) {
  problems.push(`strict policy: ${JSON.stringify(result.strict)}`);
}
if (result.wasm.initError !== null || result.wasm.hello !== "2a5f2abd74df73b4") {
  problems.push(`policy with 'wasm-unsafe-eval': ${JSON.stringify(result.wasm)}`);
}
const [buffer, view, empty] = result.detached;
if (!/^TypeError: data is a detached/.test(buffer) || !/^TypeError: data is a view of a detached/.test(view) || empty !== "0000000000000000") {
  problems.push(`detached buffers: ${JSON.stringify(result.detached)}`);
}
if (problems.length > 0) {
  console.error(problems.join("\n"));
  process.exit(1);
}
console.log("10 module workers answered their first message; under script-src 'self' init() rejected: " + result.strict.initError.slice(0, 100) + "...");
if (result.bench) {
  const { formatBench } = await import("../bench/cases.mjs");
  console.log(formatBench(result.bench));
}
console.log("browser test: passed");
