// SPDX-License-Identifier: MIT
// The package as its users load it, row by row: packed and installed into
// an empty project, then run by Node 18 and 20 (ES module and require()),
// Deno, workerd serving a worker on loopback, esbuild's bundles (ESM, IIFE,
// IIFE for older browsers, CommonJS, a classic worker) in headless Chromium,
// and TypeScript consumers (node16, nodenext ESM and CommonJS, bundler).
// Every row hashes "hello" and checks the conformance vectors, where the
// runtime can read them. The runtimes and esbuild come from this
// directory's lockfile (npm ci here); a row whose tool is not installed is
// skipped and says so. Nothing leaves the machine: every server is on
// 127.0.0.1 and every tool runs offline with its update checks off.
//   node test/matrix/run.mjs [ROW_PREFIX...]
import { execFileSync, spawn } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { runPage } from "../chromium.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
const packageDir = join(here, "..", "..");
const bin = (name) => join(here, "node_modules", ".bin", name);
const HELLO = "2a5f2abd74df73b4";
const only = process.argv.slice(2);
const env = {
  ...process.env,
  DENO_NO_UPDATE_CHECK: "1",
  DENO_NO_PROMPT: "1",
  NO_UPDATE_NOTIFIER: "1",
  npm_config_update_notifier: "false",
};

// The project a user has: the tarball installed, the vectors beside it.
const work = mkdtempSync(join(tmpdir(), "hash2-matrix-"));
const app = join(work, "app");
mkdirSync(app);
const tarball = execFileSync("npm", ["pack", "--silent", "--pack-destination", work], { cwd: packageDir, env, encoding: "utf8" })
  .trim()
  .split("\n")
  .pop();
writeFileSync(join(app, "package.json"), JSON.stringify({ name: "app", private: true, type: "module" }));
execFileSync("npm", ["install", "--silent", "--offline", "--no-audit", "--no-fund", join(work, tarball)], { cwd: app, env });
copyFileSync(join(packageDir, "test", "vectors.mjs"), join(app, "vectors.mjs"));
copyFileSync(join(packageDir, "..", "tests", "vectors", "hash2-vectors.json"), join(app, "vectors.json"));
writeFileSync(
  join(app, "check.mjs"),
  `import * as hash2 from "hash2";
import { readFileSync } from "node:fs";
import { checkVectors } from "./vectors.mjs";
const vectors = JSON.parse(readFileSync(new URL("./vectors.json", import.meta.url), "utf8"));
console.log(JSON.stringify({ hello: hash2.atonce64Hex("hello"), failures: checkVectors(vectors, hash2) }));
`,
);
writeFileSync(
  join(app, "check.cjs"),
  `const hash2 = require("hash2");
const vectors = JSON.parse(require("node:fs").readFileSync(require("node:path").join(__dirname, "vectors.json"), "utf8"));
import("./vectors.mjs").then(({ checkVectors }) =>
  console.log(JSON.stringify({ hello: hash2.atonce64Hex("hello"), failures: checkVectors(vectors, hash2) })));
`,
);

const results = [];
class Skip extends Error {}

async function row(name, run) {
  if (only.length > 0 && !only.some((prefix) => name.startsWith(prefix))) {
    return;
  }
  try {
    const detail = await run();
    results.push({ name, status: "pass", detail });
  } catch (error) {
    const stderr = error.stderr ? `\n${String(error.stderr).slice(0, 1000)}` : "";
    results.push({ name, status: error instanceof Skip ? "skip" : "FAIL", detail: error.message + stderr });
  }
  const last = results[results.length - 1];
  console.log(`${last.status.padEnd(4)} ${name}${last.detail ? `: ${last.detail}` : ""}`);
}

function needs(tool) {
  if (!existsSync(tool)) {
    throw new Skip(`${tool} is not installed (npm ci in test/matrix, which needs the registry)`);
  }
  return tool;
}

// A checker's printed report: "hello" and the vectors.
function judged(report) {
  const { hello, failures } = typeof report === "string" ? JSON.parse(report.trim().split("\n").pop()) : report;
  if (hello !== HELLO) {
    throw new Error(`atonce64Hex("hello") = ${hello}`);
  }
  if (failures.length > 0) {
    throw new Error(`${failures.length} vectors failed, the first: ${failures[0]}`);
  }
  return `hello ${hello}, every vector`;
}

const run = (command, args, options = {}) =>
  execFileSync(command, args, { cwd: app, env, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], ...options });

for (const [node, label] of [[bin("node"), "Node 18"], [process.execPath, `Node ${process.versions.node.split(".")[0]}`]]) {
  await row(`${label}, import`, () => {
    const version = run(needs(node), ["--version"]).trim();
    return `${version}: ${judged(run(node, ["check.mjs"]))}`;
  });
  await row(`${label}, require()`, () => judged(run(needs(node), ["check.cjs"])));
}

await row("Deno, npm package", () => {
  const deno = needs(bin("deno"));
  return judged(run(deno, ["run", "--quiet", "--no-remote", "--allow-read=.", "check.mjs"]));
});

// A free loopback port for a server of our own.
async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

await row("workerd, worker on loopback", async () => {
  const workerd = needs(bin("workerd"));
  const esbuild = needs(bin("esbuild"));
  const dir = join(work, "workerd");
  mkdirSync(dir);
  writeFileSync(
    join(app, "worker-entry.js"),
    `import * as hash2 from "hash2";
import vectors from "./vectors.json";
import { checkVectors } from "./vectors.mjs";
export default {
  fetch: () => Response.json({ hello: hash2.atonce64Hex("hello"), failures: checkVectors(vectors, hash2) }),
};
`,
  );
  // As a deploy tool bundles a worker: the workerd condition, the .wasm and
  // the JSON left to the runtime as modules of their own.
  run(esbuild, ["worker-entry.js", "--bundle", "--format=esm", "--platform=neutral", "--conditions=workerd,worker",
    "--external:*.wasm", "--external:./vectors.json", `--outfile=${join(dir, "worker.js")}`, "--log-level=warning"]);
  copyFileSync(join(app, "node_modules", "hash2", "dist", "hash2.wasm"), join(dir, "hash2.wasm"));
  copyFileSync(join(app, "vectors.json"), join(dir, "vectors.json"));
  const port = await freePort();
  writeFileSync(
    join(dir, "config.capnp"),
    `using Workerd = import "/workerd/workerd.capnp";
const config :Workerd.Config = (
  services = [(name = "main", worker = .worker)],
  sockets = [(name = "http", address = "127.0.0.1:${port}", http = (), service = "main")],
);
const worker :Workerd.Worker = (
  modules = [
    (name = "worker.js", esModule = embed "worker.js"),
    (name = "hash2.wasm", wasm = embed "hash2.wasm"),
    (name = "vectors.json", json = embed "vectors.json"),
  ],
  compatibilityDate = "2024-09-23",
);
`,
  );
  const server = spawn(workerd, ["serve", "config.capnp"], { cwd: dir, env, stdio: ["ignore", "ignore", "pipe"] });
  let errors = "";
  server.stderr.on("data", (chunk) => (errors += chunk));
  try {
    for (let attempt = 0; ; attempt++) {
      try {
        const response = await fetch(`http://127.0.0.1:${port}/`);
        const text = await response.text();
        if (!response.ok) {
          throw new Error(`HTTP ${response.status}: ${text.slice(0, 300)} ${errors.slice(0, 500)}`);
        }
        return judged(JSON.parse(text));
      } catch (error) {
        if (attempt >= 50 || /HTTP/.test(error.message)) {
          throw new Error(`${error.message} ${errors.slice(0, 500)}`);
        }
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
    }
  } finally {
    server.kill("SIGKILL");
  }
});

// esbuild's bundles of a small page in Chromium: every format, loaded from
// a loopback server, each checking the vectors; a classic worker.
const web = join(work, "web");
const bundles = [
  ["esm", "web-entry.js", ["--format=esm"]],
  ["iife", "web-entry.js", ["--format=iife"]],
  ["iife-es2020", "web-entry.js", ["--format=iife", "--target=es2020"]],
  ["cjs", "web-entry.cjs", ["--format=cjs"]],
  ["worker", "worker-entry-classic.js", ["--format=iife"]],
];
let page = null;
async function pageResults() {
  if (page === null) {
    const esbuild = needs(bin("esbuild"));
    mkdirSync(web, { recursive: true });
    const report = `fetch("/vectors.json").then((r) => r.json()).then((vectors) =>
  window.bundleDone(FORMAT, { hello: hash2.atonce64Hex("hello"), failures: checkVectors(vectors, hash2) }));`;
    writeFileSync(join(app, "web-entry.js"), `import * as hash2 from "hash2";\nimport { checkVectors } from "./vectors.mjs";\n${report}\n`);
    writeFileSync(join(app, "web-entry.cjs"), `const hash2 = require("hash2");\nconst { checkVectors } = require("./vectors.mjs");\n${report}\n`);
    writeFileSync(join(app, "worker-entry-classic.js"), `import { atonce64Hex } from "hash2";\nonmessage = (event) => postMessage(atonce64Hex(event.data));\n`);
    for (const [name, entry, flags] of bundles) {
      run(esbuild, [entry, "--bundle", "--platform=browser", `--define:FORMAT="${name}"`, ...flags,
        `--outfile=${join(web, `${name}.js`)}`, "--log-level=error"]);
    }
    writeFileSync(
      join(web, "index.html"),
      `<!DOCTYPE html><html><head><meta charset="utf-8"><title>bundles</title></head><body><script type="module">
const results = {};
const done = {};
window.bundleDone = (name, result) => done[name](result);
const within = (promise, what) => Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve({ error: "no answer: " + what }), 20000))]);
for (const name of ${JSON.stringify(bundles.map((b) => b[0]).filter((n) => n !== "worker"))}) {
  const finished = new Promise((resolve) => (done[name] = resolve));
  const script = document.createElement("script");
  if (name === "esm") script.type = "module";
  script.onerror = () => done[name]({ error: "the bundle did not load" });
  window.addEventListener("error", (event) => done[name]({ error: String(event.message) }), { once: true });
  script.src = "/" + name + ".js";
  document.body.append(script);
  results[name] = await within(finished, name);
}
const worker = new Worker("/worker.js");
const answer = new Promise((resolve) => (worker.onmessage = (event) => resolve(event.data)));
worker.onerror = (event) => (results.workerError = String(event.message));
worker.postMessage("hello");
results.worker = await within(answer, "classic worker");
await fetch("/report", { method: "POST", body: JSON.stringify(results) });
</script></body></html>`,
    );
    page = await runPage({
      page: "/index.html",
      fileOf: (path) => (path === "/vectors.json" ? join(app, "vectors.json") : /^\/[\w.-]+$/.test(path) ? join(web, path) : null),
      timeoutMs: 120_000,
    });
    if (page.error) {
      throw new Error(page.error);
    }
  }
  return page;
}
for (const [name] of bundles) {
  await row(`esbuild ${name} bundle, Chromium`, async () => {
    const result = (await pageResults())[name];
    if (name === "worker") {
      return judged({ hello: result, failures: [] }).replace(", every vector", ", its first message answered");
    }
    if (result.error) {
      throw new Error(result.error);
    }
    return judged(result);
  });
}

// TypeScript consumers: each project compiles a consumer under --strict
// against the installed declarations; those that emit are run by Node.
const consumer = `import { atonce64Hex, atonce64Many, Stream, type Keys } from "hash2";
const keys: Keys = ["hello", new Uint8Array(2), null];
const many: BigUint64Array = atonce64Many(keys, 1n);
const s: string = new Stream().update("a").digest64Hex();
console.log(JSON.stringify({ hello: atonce64Hex("hello"), failures: many.length === 3 && s.length === 16 ? [] : ["wrong"] }));
`;
const projects = [
  ["node16, ES module", "module", { module: "node16", moduleResolution: "node16" }, true],
  ["nodenext, ES module", "module", { module: "nodenext", moduleResolution: "nodenext" }, true],
  ["nodenext, CommonJS", "commonjs", { module: "nodenext", moduleResolution: "nodenext" }, true],
  ["bundler", "module", { module: "esnext", moduleResolution: "bundler" }, false],
];
for (const [name, type, options, emits] of projects) {
  await row(`TypeScript ${name}`, () => {
    const tsc = needs(join(packageDir, "node_modules", ".bin", "tsc"));
    const dir = join(app, `ts-${name.replace(/\W+/g, "-")}`);
    mkdirSync(dir);
    writeFileSync(join(dir, "package.json"), JSON.stringify({ private: true, type }));
    writeFileSync(join(dir, "consumer.ts"), consumer);
    const compilerOptions = { strict: true, target: "es2022", types: [], outDir: "out", noEmit: !emits, ...options };
    writeFileSync(join(dir, "tsconfig.json"), JSON.stringify({ compilerOptions, files: ["consumer.ts"] }));
    run(tsc, ["-p", "tsconfig.json"], { cwd: dir });
    return emits ? judged(run(process.execPath, [join("out", "consumer.js")], { cwd: dir })) : "type-checked";
  });
}

const count = (status) => results.filter((r) => r.status === status).length;
console.log(`matrix: ${count("pass")} passed, ${count("FAIL")} failed, ${count("skip")} skipped`);
process.exit(count("FAIL") > 0 ? 1 : 0);
