// SPDX-License-Identifier: MIT
// The package as its users load it, row by row: packed and installed into
// an empty project, then run by Node 18 and 20 (ES module and require()),
// Deno, workerd serving a worker on loopback, bundles by esbuild (ESM, IIFE,
// IIFE for older browsers, CommonJS), Vite, webpack and rollup and a classic
// worker in headless Chromium,
// and TypeScript consumers (node16, nodenext ESM and CommonJS, bundler).
// Every row hashes "hello" and checks the conformance vectors, where the
// runtime can read them. The runtimes and bundlers come from this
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

// Bundles of a small page, each loaded in headless Chromium from a loopback
// server and checking the vectors: esbuild's every format, Vite, webpack
// and rollup (each with the embedded module and, where the bundler makes
// hash2.wasm an asset, with "hash2/init"), and a classic worker.
const web = join(work, "web");
const report = `fetch("/vectors.json").then((r) => r.json()).then((vectors) =>
  window.bundleDone(FORMAT, { hello: hash2.atonce64Hex("hello"), failures: checkVectors(vectors, hash2) }));`;
const entries = {
  import: `import * as hash2 from "hash2";\nimport { checkVectors } from "./vectors.mjs";\n${report}`,
  require: `const hash2 = require("hash2");\nconst { checkVectors } = require("./vectors.mjs");\n${report}`,
  init: `import * as hash2 from "hash2/init";\nimport { checkVectors } from "./vectors.mjs";\nhash2.init().then(() => { ${report} });`,
};
// The entry of bundle `name`, in a file of its own.
function entry(name, kind) {
  const file = join(app, `entry-${name}.${kind === "require" ? "cjs" : "js"}`);
  writeFileSync(file, `const FORMAT = ${JSON.stringify(name)};\n${entries[kind]}\n`);
  return file;
}
const esbuildIn = (name, kind, flags) => () =>
  run(needs(bin("esbuild")), [entry(name, kind), "--bundle", "--platform=browser", ...flags,
    `--outfile=${join(web, name, "bundle.js")}`, "--log-level=error"]);
async function viteIn(name, kind) {
  const { build } = await import("vite");
  await build({
    root: app, configFile: false, logLevel: "error", base: "./",
    build: { outDir: join(web, name), emptyOutDir: true, minify: true, assetsInlineLimit: 0,
      rollupOptions: { input: entry(name, kind), output: { format: "es", entryFileNames: "bundle.js" } } },
  });
}
async function webpackIn(name, kind, target = "web") {
  const { default: webpack } = await import("webpack");
  const config = { mode: "production", context: app, entry: entry(name, kind), target,
    output: { path: join(web, name), filename: "bundle.js", publicPath: "auto" }, performance: { hints: false } };
  const stats = await new Promise((resolve, reject) => webpack(config, (error, result) => (error ? reject(error) : resolve(result))));
  if (stats.hasErrors()) {
    throw new Error(stats.toString("errors-only"));
  }
}
async function rollupIn(name, kind) {
  const { rollup } = await import("rollup");
  const { nodeResolve } = await import("@rollup/plugin-node-resolve");
  const bundle = await rollup({ input: entry(name, kind), plugins: [nodeResolve({ browser: true })], onwarn: () => {} });
  await bundle.write({ file: join(web, name, "bundle.js"), format: "iife" });
}
const needsPackage = (name) => needs(join(here, "node_modules", name, "package.json"));
// [row name, bundle, a module script, build]
const bundles = [
  ["esbuild ESM", "esbuild-esm", true, esbuildIn("esbuild-esm", "import", ["--format=esm"])],
  ["esbuild IIFE", "esbuild-iife", false, esbuildIn("esbuild-iife", "import", ["--format=iife"])],
  ["esbuild IIFE, --target=es2020", "esbuild-es2020", false, esbuildIn("esbuild-es2020", "import", ["--format=iife", "--target=es2020"])],
  ["esbuild CommonJS, require()", "esbuild-cjs", false, esbuildIn("esbuild-cjs", "require", ["--format=cjs"])],
  ["Vite 7", "vite", true, () => needsPackage("vite") && viteIn("vite", "import")],
  ["Vite 7, hash2/init and the .wasm as an asset", "vite-init", true, () => needsPackage("vite") && viteIn("vite-init", "init")],
  ["webpack 5", "webpack", false, () => needsPackage("webpack") && webpackIn("webpack", "import")],
  ["webpack 5, require()", "webpack-cjs", false, () => needsPackage("webpack") && webpackIn("webpack-cjs", "require")],
  ["webpack 5, hash2/init and the .wasm as an asset", "webpack-init", false, () => needsPackage("webpack") && webpackIn("webpack-init", "init")],
  // A worker's build, which claims the "worker" condition as well as "browser".
  ["webpack 5, target webworker", "webpack-webworker", false, () => needsPackage("webpack") && webpackIn("webpack-webworker", "import", "webworker")],
  ["rollup 5 (IIFE)", "rollup", false, () => needsPackage("rollup") && rollupIn("rollup", "import")],
];
const built = {};
for (const [, name, , build] of bundles) {
  try {
    await build();
    built[name] = null;
  } catch (error) {
    built[name] = error;
  }
}
let page = null;
async function pageResults() {
  if (page === null) {
    writeFileSync(join(app, "worker-entry-classic.js"), `import { atonce64Hex } from "hash2";\nonmessage = (event) => postMessage(atonce64Hex(event.data));\n`);
    run(needs(bin("esbuild")), ["worker-entry-classic.js", "--bundle", "--format=iife", "--platform=browser",
      `--outfile=${join(web, "worker", "bundle.js")}`, "--log-level=error"]);
    const loaded = bundles.filter(([, name]) => built[name] === null).map(([, name, module]) => [name, module]);
    writeFileSync(
      join(web, "index.html"),
      `<!DOCTYPE html><html><head><meta charset="utf-8"><title>bundles</title></head><body><script type="module">
const results = {};
const done = {};
window.bundleDone = (name, result) => done[name](result);
const within = (promise, what) => Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve({ error: "no answer: " + what }), 20000))]);
for (const [name, module] of ${JSON.stringify(loaded)}) {
  const finished = new Promise((resolve) => (done[name] = resolve));
  const script = document.createElement("script");
  if (module) script.type = "module";
  script.onerror = () => done[name]({ error: "the bundle did not load" });
  const onError = (event) => done[name]({ error: String(event.message) });
  window.addEventListener("error", onError);
  script.src = "/" + name + "/bundle.js";
  document.body.append(script);
  results[name] = await within(finished, name);
  window.removeEventListener("error", onError);
}
const worker = new Worker("/worker/bundle.js");
const answer = new Promise((resolve) => (worker.onmessage = (event) => resolve(event.data)));
worker.onerror = (event) => (results.workerError = String(event.message));
worker.postMessage("hello");
results.worker = await within(answer, "classic worker");
await fetch("/report", { method: "POST", body: JSON.stringify(results) });
</script></body></html>`,
    );
    page = await runPage({
      page: "/index.html",
      fileOf: (path) =>
        path === "/vectors.json" ? join(app, "vectors.json") : /^(\/[\w.-]+)+$/.test(path) && !path.includes("..") ? join(web, path) : null,
      timeoutMs: 120_000,
    });
    if (page.error) {
      throw new Error(page.error);
    }
  }
  return page;
}
for (const [rowName, name] of bundles) {
  await row(`${rowName}, Chromium`, async () => {
    if (built[name] !== null) {
      throw built[name];
    }
    const result = (await pageResults())[name];
    if (result.error) {
      throw new Error(result.error);
    }
    return judged(result);
  });
}
await row("esbuild IIFE in a classic Web Worker, Chromium", async () => {
  const answer = (await pageResults()).worker;
  return judged({ hello: answer, failures: [] }).replace(", every vector", ", its first message answered");
});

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
