// SPDX-License-Identifier: MIT
// The browser test: serves the package to headless Chromium as a page
// would load it (test/browser.html), which checks the conformance vectors
// and posts what it found back here. CHROMIUM names the browser (default:
// chromium on PATH, Debian's). With --bench the page also times the
// benchmark and this prints its table.
//   node test/browser.mjs [--bench]
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const packageDir = fileURLToPath(new URL("..", import.meta.url));
const vectorsFile = fileURLToPath(new URL("../../tests/vectors/hash2-vectors.json", import.meta.url));
const bench = process.argv.includes("--bench");
const types = { ".js": "text/javascript", ".mjs": "text/javascript", ".html": "text/html", ".json": "application/json", ".wasm": "application/wasm" };

let settle;
const reported = new Promise((resolve) => (settle = resolve));

// Files of the package directory only, by their path below it.
const server = createServer((request, response) => {
  const path = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
  if (request.method === "POST" && path === "/report") {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      response.end("ok");
      settle(JSON.parse(body));
    });
    return;
  }
  const file = path === "/vectors.json" ? vectorsFile : join(packageDir, normalize(path));
  if (!file.startsWith(packageDir) && file !== vectorsFile) {
    response.writeHead(403).end();
    return;
  }
  // test/csp.html?strict and ?wasm-unsafe-eval: the page under a policy.
  const query = new URL(request.url, "http://localhost").search;
  const policy =
    path === "/test/csp.html" ? { "content-security-policy": `script-src 'self'${query === "?strict" ? "" : " 'wasm-unsafe-eval'"}` } : {};
  try {
    const bytes = readFileSync(file);
    response.writeHead(200, { "content-type": types[extname(file)] || "application/octet-stream", ...policy });
    response.end(bytes);
  } catch {
    response.writeHead(404).end();
  }
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const url = `http://127.0.0.1:${server.address().port}/test/browser.html${bench ? "?bench" : ""}`;

const profile = mkdtempSync(join(tmpdir(), "hash2-chromium-"));
const browser = spawn(
  process.env.CHROMIUM || "chromium",
  [
    "--headless=new",
    "--no-sandbox", // as root, and in containers without user namespaces
    "--disable-gpu",
    "--no-first-run",
    "--disable-extensions",
    `--user-data-dir=${profile}`,
    url,
  ],
  // Its own process group, so that its helpers end with it.
  { stdio: ["ignore", "ignore", "pipe"], detached: true },
);
let browserErrors = "";
browser.stderr.on("data", (chunk) => (browserErrors += chunk));
const exited = new Promise((resolve) => browser.on("exit", (code) => resolve({ exited: code })));
browser.on("error", (error) => settle({ error: `cannot start the browser: ${error.message}` }));
const timeout = setTimeout(() => settle({ error: "no report from the page within 180 s" }), 180_000);

const result = await Promise.race([reported, exited.then((e) => ({ error: `the browser exited (${e.exited}) before reporting:\n${browserErrors}` }))]);
clearTimeout(timeout);
try {
  process.kill(-browser.pid, "SIGKILL");
} catch {
  // already gone
}
await exited;
server.close();
try {
  rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
} catch {
  // a helper still writing: the profile is in the temporary directory
}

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
