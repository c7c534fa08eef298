// SPDX-License-Identifier: MIT
// The package as its users load it, row by row: packed and installed into
// an empty project, then run by Node 18 and this Node (ES module,
// require() and "hash2/init"), Deno with no permissions (from the
// project's node_modules and from the tarball by an import map), Bun,
// jsdom as Jest's jsdom environment runs a module, and
// workerd serving a worker on loopback (bundled for the workerd condition,
// for Vercel's edge-light and with "hash2/init"); a Node service bundled by
// esbuild (ESM and CommonJS), webpack and Bun and run from a directory
// without node_modules; bundles of a page by esbuild (ESM, IIFE, IIFE for
// older browsers, CommonJS), Vite, webpack and rollup and a classic worker
// in headless Chromium; TypeScript consumers (node16, nodenext ESM and
// CommonJS, bundler); and the sizes docs/javascript.md states.
// Every row hashes "hello" and checks the conformance vectors, where the
// runtime can read them. The runtimes and bundlers come from this
// directory's lockfile (npm ci here); a row whose tool is not installed is
// skipped and says so. Nothing leaves the machine: every server is on
// 127.0.0.1 and every tool runs offline with its update checks off. Every
// program runs in a process group of its own, which ends with it (a
// wrapper's child, such as the real workerd, included).
//   node test/matrix/run.mjs [ROW_PREFIX...]
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { fileURLToPath } from "node:url";

import { runPage } from "../chromium.mjs";
import { endGroup, startGroup } from "../processes.mjs";

const here = fileURLToPath(new URL(".", import.meta.url));
const packageDir = join(here, "..", "..");
const bin = (name) => join(here, "node_modules", ".bin", name);
// Bun's npm package finds its binary by an install script, which npm ci
// here does not run: the binary itself, from the platform's package.
const bunBinary = join(here, "node_modules", "@oven", `bun-${process.platform}-${process.arch}`, "bin", "bun");
const HELLO = "2a5f2abd74df73b4";
const only = process.argv.slice(2);
const env = {
  ...process.env,
  DENO_NO_UPDATE_CHECK: "1",
  DENO_NO_PROMPT: "1",
  NO_UPDATE_NOTIFIER: "1",
  DO_NOT_TRACK: "1",
  BUN_RUNTIME_TRANSPILER_CACHE_PATH: "0",
  npm_config_update_notifier: "false",
};

// Runs a program to its end and resolves with what it printed; rejects with
// its errors where it fails.
function exec(command, args, { cwd = app } = {}) {
  return new Promise((resolve, reject) => {
    const child = startGroup(command, args, { cwd, env, stdio: ["ignore", "pipe", "pipe"] });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (chunk) => (stdout += chunk));
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.on("error", reject);
    child.on("close", (code, signal) => {
      endGroup(child);
      if (code === 0) {
        resolve(stdout);
      } else {
        const error = new Error(`${basename(command)} ${args.join(" ")}: ${signal ?? `exit status ${code}`}`);
        error.stderr = stderr || stdout;
        reject(error);
      }
    });
  });
}

// The project a user has: the tarball installed, the vectors beside it.
const work = mkdtempSync(join(tmpdir(), "hash2-matrix-"));
const app = join(work, "app");
mkdirSync(app);
const tarball = (await exec("npm", ["pack", "--silent", "--pack-destination", work], { cwd: packageDir }))
  .trim()
  .split("\n")
  .pop();
writeFileSync(join(app, "package.json"), JSON.stringify({ name: "app", private: true, type: "module" }));
await exec("npm", ["install", "--silent", "--offline", "--no-audit", "--no-fund", join(work, tarball)]);
copyFileSync(join(packageDir, "test", "vectors.mjs"), join(app, "vectors.mjs"));
copyFileSync(join(packageDir, "..", "tests", "vectors", "hash2-vectors.json"), join(app, "vectors.json"));

// The checkers: "hello" and the vectors, through an entry ("hash2" or
// "hash2/init", which must refuse a call before init()), the vectors read
// from the file ("fs") or imported as JSON (which needs no permission in
// Deno), or named on the command line (a bundle run from elsewhere).
const beforeInit = `try {
  hash2.atonce64("x");
  early.push("a call before init() did not throw");
} catch {}
await hash2.init();`;
function checker(entry, vectors) {
  const load = {
    fs: 'import { readFileSync } from "node:fs";\nconst vectors = JSON.parse(readFileSync(new URL("./vectors.json", import.meta.url), "utf8"));',
    json: 'import vectors from "./vectors.json" with { type: "json" };',
    argv: 'import { readFileSync } from "node:fs";\nconst vectors = JSON.parse(readFileSync(process.argv[2], "utf8"));',
  }[vectors];
  return `import * as hash2 from "${entry}";
${load}
import { checkVectors } from "./vectors.mjs";
const early = [];
${entry.endsWith("/init") ? beforeInit : ""}
console.log(JSON.stringify({ hello: hash2.atonce64Hex("hello"), failures: [...early, ...checkVectors(vectors, hash2)] }));
`;
}
writeFileSync(join(app, "check.mjs"), checker("hash2", "fs"));
writeFileSync(join(app, "check-init.mjs"), checker("hash2/init", "fs"));
writeFileSync(join(app, "check-deno.mjs"), checker("hash2", "json"));
writeFileSync(join(app, "check-deno-init.mjs"), checker("hash2/init", "json"));
writeFileSync(join(app, "service.mjs"), checker("hash2", "argv"));
writeFileSync(
  join(app, "check.cjs"),
  `const hash2 = require("hash2");
const vectors = JSON.parse(require("node:fs").readFileSync(require("node:path").join(__dirname, "vectors.json"), "utf8"));
import("./vectors.mjs").then(({ checkVectors }) =>
  console.log(JSON.stringify({ hello: hash2.atonce64Hex("hello"), failures: checkVectors(vectors, hash2) })));
`,
);
writeFileSync(
  join(app, "check-init.cjs"),
  `const hash2 = require("hash2/init");
const vectors = JSON.parse(require("node:fs").readFileSync(require("node:path").join(__dirname, "vectors.json"), "utf8"));
const early = [];
try {
  hash2.atonce64("x");
  early.push("a call before init() did not throw");
} catch {}
Promise.all([import("./vectors.mjs"), hash2.init()]).then(([{ checkVectors }]) =>
  console.log(JSON.stringify({ hello: hash2.atonce64Hex("hello"), failures: [...early, ...checkVectors(vectors, hash2)] })));
`,
);

const results = [];
class Skip extends Error {}

const wanted = (name) => only.length === 0 || only.some((prefix) => name.startsWith(prefix));

async function row(name, run) {
  if (!wanted(name)) {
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

const needsPackage = (name) => needs(join(here, "node_modules", name, "package.json"));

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

const runtimes = [
  [bin("node"), "Node 18"],
  [process.execPath, `Node ${process.versions.node.split(".")[0]}`],
];
for (const [node, label] of runtimes) {
  await row(`${label}, import`, async () => {
    const version = (await exec(needs(node), ["--version"])).trim();
    return `${version}: ${judged(await exec(node, ["check.mjs"]))}`;
  });
  await row(`${label}, require()`, async () => judged(await exec(needs(node), ["check.cjs"])));
  await row(`${label}, hash2/init (import and require()), nothing loaded before init()`, async () => {
    judged(await exec(needs(node), ["check-init.mjs"]));
    return judged(await exec(node, ["check-init.cjs"]));
  });
}

await row("Deno, no permissions: import and hash2/init from the project's node_modules", async () => {
  const deno = needs(bin("deno"));
  const version = (await exec(deno, ["--version"])).split("\n")[0];
  judged(await exec(deno, ["run", "check-deno-init.mjs"]));
  return `${version}: ${judged(await exec(deno, ["run", "check-deno.mjs"]))}`;
});

// Deno without npm: the tarball unpacked into the project and named by an
// import map (deno.json), as docs/javascript.md shows.
await row("Deno, no permissions: the tarball unpacked, named by an import map", async () => {
  const deno = needs(bin("deno"));
  const dir = join(work, "deno-vendor");
  mkdirSync(join(dir, "vendor"), { recursive: true });
  await exec("tar", ["-xzf", join(work, tarball), "-C", "vendor"], { cwd: dir });
  await exec("mv", ["vendor/package", "vendor/hash2"], { cwd: dir });
  writeFileSync(
    join(dir, "deno.json"),
    JSON.stringify({ imports: { hash2: "./vendor/hash2/dist/index.mjs", "hash2/init": "./vendor/hash2/dist/init-embedded.mjs" } }),
  );
  for (const file of ["vectors.mjs", "vectors.json", "check-deno.mjs", "check-deno-init.mjs"]) {
    copyFileSync(join(app, file), join(dir, file));
  }
  judged(await exec(deno, ["run", "check-deno-init.mjs"], { cwd: dir }));
  return judged(await exec(deno, ["run", "check-deno.mjs"], { cwd: dir }));
});

await row("Bun: import, require() and hash2/init", async () => {
  const bun = needs(bunBinary);
  const version = (await exec(bun, ["--version"])).trim();
  judged(await exec(bun, ["check.cjs"]));
  judged(await exec(bun, ["check-init.mjs"]));
  return `Bun ${version}: ${judged(await exec(bun, ["check.mjs"]))}`;
});

// Jest's jsdom environment (jsdom 26, which jest-environment-jsdom 30
// uses): a module run as Jest runs it, wrapped in a function compiled in
// the window's context, whose globals lack TextEncoder; the entry the
// "browser" and "require" conditions pick.
await row("jsdom 26, require() as Jest's jsdom environment runs it: loads, hashes bytes, a string says TextEncoder is missing", async () => {
  needsPackage("jsdom");
  const { JSDOM } = await import("jsdom");
  const { runInContext } = await import("node:vm");
  const installed = join(app, "node_modules", "hash2");
  const { exports } = JSON.parse(readFileSync(join(installed, "package.json"), "utf8"));
  const found = [];
  for (const [entry, later] of [[".", false], ["./init", true]]) {
    const file = join(installed, exports[entry].browser.require);
    const dom = new JSDOM("<!DOCTYPE html>", { runScripts: "dangerously" });
    const context = dom.getInternalVMContext();
    const wrapped = runInContext(`(function (module, exports) {${readFileSync(file, "utf8")}\n})`, context, { filename: file });
    const module = { exports: {} };
    wrapped(module, module.exports);
    const hash2 = module.exports;
    if (later) {
      await hash2.init();
    }
    const hello = hash2.atonce64Hex(new Uint8Array([104, 101, 108, 108, 111]));
    let message = "no error";
    try {
      hash2.atonce64("hello");
    } catch (error) {
      message = error.message;
    }
    if (!/needs TextEncoder/.test(message)) {
      throw new Error(`${entry}: a string gave ${message}`);
    }
    found.push(judged({ hello, failures: [] }).replace(", every vector", ""));
    dom.window.close();
  }
  return `${found.join("; ")}; a string throws naming TextEncoder`;
});

// A Node service bundled for deployment, each bundle run by Node from a
// directory of its own, with no node_modules: the bundle must carry the
// module.
const bundleNode = {
  "esbuild, ESM": async (out) =>
    exec(needs(bin("esbuild")), ["service.mjs", "--bundle", "--platform=node", "--format=esm", `--outfile=${out}.mjs`, "--log-level=error"]).then(() => `${out}.mjs`),
  "esbuild, CommonJS": async (out) =>
    exec(needs(bin("esbuild")), ["service.mjs", "--bundle", "--platform=node", "--format=cjs", `--outfile=${out}.cjs`, "--log-level=error"]).then(() => `${out}.cjs`),
  "webpack 5, target node": async (out) => {
    await webpackBuild({ entry: join(app, "service.mjs"), target: "node", output: { path: out, filename: "bundle.js" } });
    return join(out, "bundle.js");
  },
  "Bun, --target=node": async (out) =>
    exec(needs(bunBinary), ["build", "service.mjs", "--target=node", `--outfile=${out}.mjs`]).then(() => `${out}.mjs`),
};
for (const [name, build] of Object.entries(bundleNode)) {
  await row(`Node service bundled by ${name}, run without node_modules`, async () => {
    const dir = join(work, "services", name.replace(/\W+/g, "-"));
    mkdirSync(dir, { recursive: true });
    const bundle = await build(join(dir, "bundle"));
    return judged(await exec(process.execPath, [bundle, join(app, "vectors.json")], { cwd: dir }));
  });
}

// A free loopback port for a server of our own.
async function freePort() {
  const server = createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// A worker bundled as a deploy tool bundles it, for `conditions`, the .wasm
// and the JSON left to the runtime as modules of their own; served by
// workerd on loopback, asked once, and stopped with its process group.
async function workerdRow(name, source, conditions) {
  const workerd = needs(bin("workerd"));
  const esbuild = needs(bin("esbuild"));
  const dir = join(work, `workerd-${name}`);
  mkdirSync(dir);
  writeFileSync(join(app, `worker-${name}.js`), source);
  await exec(esbuild, [`worker-${name}.js`, "--bundle", "--format=esm", "--platform=neutral", `--conditions=${conditions}`,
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
  // node_modules/.bin/workerd is a script that starts the real binary: the
  // group holds both.
  const server = startGroup(workerd, ["serve", "config.capnp"], { cwd: dir, env, stdio: ["ignore", "ignore", "pipe"] });
  let errors = "";
  let gone = false;
  server.stderr.on("data", (chunk) => (errors += chunk));
  const exited = new Promise((resolve) => server.on("close", () => resolve((gone = true))));
  try {
    // Asked until it answers or exits (a slow start is not a failure).
    for (let attempt = 0; ; attempt++) {
      try {
        const response = await fetch(`http://127.0.0.1:${port}/`);
        const text = await response.text();
        if (!response.ok) {
          throw new Error(`HTTP ${response.status}: ${text.slice(0, 300)} ${errors.slice(0, 500)}`);
        }
        return judged(JSON.parse(text));
      } catch (error) {
        if (gone || attempt >= 3000 || /HTTP/.test(error.message)) {
          throw new Error(`${gone ? "workerd exited: " : ""}${error.message} ${errors.slice(0, 500)}`);
        }
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  } finally {
    endGroup(server);
    await exited;
  }
}

const workerSource = (entry) => `import * as hash2 from "${entry}";
import vectors from "./vectors.json";
import { checkVectors } from "./vectors.mjs";
export default {
  async fetch() {
    const early = [];
    ${entry.endsWith("/init") ? beforeInit.replace(/\n/g, "\n    ") : ""}
    return Response.json({ hello: hash2.atonce64Hex("hello"), failures: [...early, ...checkVectors(vectors, hash2)] });
  },
};
`;
await row("workerd, worker on loopback (the workerd condition)", () => workerdRow("workerd", workerSource("hash2"), "workerd,worker"));
await row("workerd, a bundle for Vercel's Edge Runtime (edge-light,worker,browser)", () =>
  workerdRow("edge-light", workerSource("hash2"), "edge-light,worker,browser"));
await row("workerd, hash2/init, nothing loaded before init()", () => workerdRow("init", workerSource("hash2/init"), "workerd,worker"));

// Bundles of a small page, each loaded in headless Chromium from a loopback
// server and checking the vectors: esbuild's every format, Vite, webpack
// and rollup (each with the embedded module and, where the bundler makes
// hash2.wasm an asset, with "hash2/init"; where it does not, esbuild and
// rollup, with hash2.wasm copied beside the bundle and init(its URL), as
// docs/javascript.md says), and a classic worker.
const web = join(work, "web");
const report = `fetch("/vectors.json").then((r) => r.json()).then((vectors) =>
  window.bundleDone(FORMAT, { hello: hash2.atonce64Hex("hello"), failures: checkVectors(vectors, hash2) }));`;
const entries = {
  import: `import * as hash2 from "hash2";\nimport { checkVectors } from "./vectors.mjs";\n${report}`,
  require: `const hash2 = require("hash2");\nconst { checkVectors } = require("./vectors.mjs");\n${report}`,
  init: `import * as hash2 from "hash2/init";\nimport { checkVectors } from "./vectors.mjs";\nhash2.init().then(() => { ${report} });`,
  "init-url": `import * as hash2 from "hash2/init";\nimport { checkVectors } from "./vectors.mjs";\nhash2.init("/" + FORMAT + "/hash2.wasm").then(() => { ${report} });`,
};
// hash2.wasm copied beside bundle `name`, as a user of a bundler that does
// not emit it copies it.
const copyWasm = (name) => copyFileSync(join(app, "node_modules", "hash2", "dist", "hash2.wasm"), join(web, name, "hash2.wasm"));
// The entry of bundle `name`, in a file of its own.
function entry(name, kind) {
  const file = join(app, `entry-${name}.${kind === "require" ? "cjs" : "js"}`);
  writeFileSync(file, `const FORMAT = ${JSON.stringify(name)};\n${entries[kind]}\n`);
  return file;
}
const esbuildIn = (name, kind, flags) => async () => {
  await exec(needs(bin("esbuild")), [entry(name, kind), "--bundle", "--platform=browser", ...flags,
    `--outfile=${join(web, name, "bundle.js")}`, "--log-level=error"]);
  if (kind === "init-url") {
    copyWasm(name);
  }
};
async function viteIn(name, kind) {
  const { build } = await import("vite");
  await build({
    root: app, configFile: false, logLevel: "error", base: "./",
    build: { outDir: join(web, name), emptyOutDir: true, minify: true, assetsInlineLimit: 0,
      rollupOptions: { input: entry(name, kind), output: { format: "es", entryFileNames: "bundle.js" } } },
  });
}
async function webpackIn(name, kind, target = "web") {
  await webpackBuild({ entry: entry(name, kind), target, output: { path: join(web, name), filename: "bundle.js", publicPath: "auto" } });
}
async function webpackBuild(options) {
  needsPackage("webpack");
  const { default: webpack } = await import("webpack");
  const config = { mode: "production", context: app, performance: { hints: false }, ...options };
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
  if (kind === "init-url") {
    copyWasm(name);
  }
}
// [row name, bundle, a module script, build]
const bundles = [
  ["esbuild ESM", "esbuild-esm", true, esbuildIn("esbuild-esm", "import", ["--format=esm"])],
  ["esbuild IIFE", "esbuild-iife", false, esbuildIn("esbuild-iife", "import", ["--format=iife"])],
  ["esbuild IIFE, --target=es2020", "esbuild-es2020", false, esbuildIn("esbuild-es2020", "import", ["--format=iife", "--target=es2020"])],
  ["esbuild CommonJS, require()", "esbuild-cjs", false, esbuildIn("esbuild-cjs", "require", ["--format=cjs"])],
  ["esbuild ESM, hash2/init and hash2.wasm copied, init(url)", "esbuild-init", true, esbuildIn("esbuild-init", "init-url", ["--format=esm"])],
  ["Vite 7", "vite", true, () => needsPackage("vite") && viteIn("vite", "import")],
  ["Vite 7, hash2/init and the .wasm as an asset", "vite-init", true, () => needsPackage("vite") && viteIn("vite-init", "init")],
  ["webpack 5", "webpack", false, () => needsPackage("webpack") && webpackIn("webpack", "import")],
  ["webpack 5, require()", "webpack-cjs", false, () => needsPackage("webpack") && webpackIn("webpack-cjs", "require")],
  ["webpack 5, hash2/init and the .wasm as an asset", "webpack-init", false, () => needsPackage("webpack") && webpackIn("webpack-init", "init")],
  // A worker's build, which claims the "worker" condition as well as "browser".
  ["webpack 5, target webworker", "webpack-webworker", false, () => needsPackage("webpack") && webpackIn("webpack-webworker", "import", "webworker")],
  ["rollup 5 (IIFE)", "rollup", false, () => needsPackage("rollup") && rollupIn("rollup", "import")],
  ["rollup 5, hash2/init and hash2.wasm copied, init(url)", "rollup-init", false, () => needsPackage("rollup") && rollupIn("rollup-init", "init-url")],
];
const built = {};
for (const [rowName, name, , build] of bundles) {
  if (!wanted(`${rowName}, Chromium`)) {
    continue;
  }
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
    await exec(needs(bin("esbuild")), ["worker-entry-classic.js", "--bundle", "--format=iife", "--platform=browser",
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
// against the installed declarations, and a module that imports hash2.wasm
// as an edge runtime does (type-checked only), which compiles only under
// the condition of a runtime that gives a WebAssembly.Module; those that
// emit are run by Node.
const wasmConsumer = (given) => `${given ? "" : "// @ts-expect-error: no WebAssembly.Module is given here\n"}import hash2Module from "hash2/hash2.wasm";
import { initSync } from "hash2";
export const start = () => initSync(hash2Module);
`;
const consumer = `import { atonce64Hex, atonce64Many, Stream, type Keys } from "hash2";
const keys: Keys = ["hello", new Uint8Array(2), null];
const many: BigUint64Array = atonce64Many(keys, 1n);
const s: string = new Stream().update("a").digest64Hex();
console.log(JSON.stringify({ hello: atonce64Hex("hello"), failures: many.length === 3 && s.length === 16 ? [] : ["wrong"] }));
`;
const initConsumer = `import { init, atonce64Hex } from "hash2/init";
export const ready: Promise<string> = init().then(() => atonce64Hex("hello"));
`;
const projects = [
  ["node10 (classic), CommonJS", "commonjs", { module: "commonjs", moduleResolution: "node10" }, true],
  ["node16, ES module", "module", { module: "node16", moduleResolution: "node16" }, true],
  ["nodenext, ES module", "module", { module: "nodenext", moduleResolution: "nodenext" }, true],
  ["nodenext, CommonJS", "commonjs", { module: "nodenext", moduleResolution: "nodenext" }, true],
  ["bundler", "module", { module: "esnext", moduleResolution: "bundler" }, false],
  ["bundler, the workerd condition", "module", { module: "esnext", moduleResolution: "bundler", customConditions: ["workerd"] }, false],
  ["nodenext, the edge-light condition", "module", { module: "nodenext", moduleResolution: "nodenext", customConditions: ["edge-light"] }, false],
];
for (const [name, type, options, emits] of projects) {
  await row(`TypeScript ${name}`, async () => {
    const tsc = needs(join(packageDir, "node_modules", ".bin", "tsc"));
    const dir = join(app, `ts-${name.replace(/\W+/g, "-")}`);
    mkdirSync(dir);
    writeFileSync(join(dir, "package.json"), JSON.stringify({ private: true, type }));
    writeFileSync(join(dir, "consumer.ts"), consumer);
    writeFileSync(join(dir, "wasm.ts"), wasmConsumer(options.customConditions !== undefined));
    writeFileSync(join(dir, "init.ts"), initConsumer);
    const compilerOptions = { strict: true, target: "es2022", types: [], outDir: "out", noEmit: !emits, ...options };
    writeFileSync(join(dir, "tsconfig.json"), JSON.stringify({ compilerOptions, files: ["consumer.ts", "wasm.ts", "init.ts"] }));
    await exec(tsc, ["-p", "tsconfig.json"], { cwd: dir });
    return emits ? judged(await exec(process.execPath, [join("out", "consumer.js")], { cwd: dir })) : "type-checked";
  });
}

// The sizes docs/javascript.md states, the bundles' made by this esbuild.
await row("docs/javascript.md's sizes, as bench/sizes.mjs measures them", async () => {
  needs(bin("esbuild"));
  return (await exec(process.execPath, [join(packageDir, "bench", "sizes.mjs"), "--check"], { cwd: packageDir })).trim();
});

const count = (status) => results.filter((r) => r.status === status).length;
console.log(`matrix: ${count("pass")} passed, ${count("FAIL")} failed, ${count("skip")} skipped`);
process.exit(count("FAIL") > 0 ? 1 : 0);
