// SPDX-License-Identifier: MIT
// Every entry of the package as Node loads it (ES module and require(), the
// module embedded or read from its file, or handed to init), each checked
// against the vectors; a context that refuses to compile WebAssembly, as a
// strict page or an edge runtime does; a worker thread.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { test } from "node:test";
import { createContext, runInContext } from "node:vm";
import { Worker } from "node:worker_threads";

import { checkVectors } from "./vectors.mjs";

const require = createRequire(import.meta.url);
const vectors = JSON.parse(readFileSync(new URL("../../tests/vectors/hash2-vectors.json", import.meta.url), "utf8"));
const wasmFile = new URL("../dist/hash2.wasm", import.meta.url);

function assertWorks(api, what) {
  assert.equal(api.atonce64Hex("hello"), "2a5f2abd74df73b4", what);
  assert.deepEqual(checkVectors(vectors, api), [], what);
  assert.equal(api.libraryVersion, api.version, what);
}

test("the entries that are ready on import, by import and by require()", async () => {
  assertWorks(await import("hash2"), 'import "hash2"');
  assertWorks(require("hash2"), 'require("hash2")');
  assertWorks(await import("../dist/index.mjs"), "the module embedded, ES");
  assertWorks(require("../dist/index.cjs"), "the module embedded, CommonJS");
  assertWorks(require("hash2/init"), 'require("hash2/init")');
  const embedded = await import("../dist/index.mjs");
  await embedded.init(); // already ready: resolves at once
  embedded.initSync(new Uint8Array(0)); // and ignores its argument
});

test("the entry that loads nothing until init(), from bytes, a compiled module or a Response", async () => {
  const sources = [
    () => readFileSync(wasmFile),
    () => new WebAssembly.Module(readFileSync(wasmFile)),
    () => new Response(readFileSync(wasmFile)),
    () => Promise.resolve(new Response(readFileSync(wasmFile))),
  ];
  for (const [i, source] of sources.entries()) {
    const api = await import(`../dist/init.mjs?fresh=${i}`);
    assert.equal(api.libraryVersion, "");
    assert.throws(() => api.atonce64("x"), /call await init\(\) or initSync\(\) first/);
    assert.throws(() => new api.Stream(), /init/);
    await api.init(source());
    assertWorks(api, `init() from source ${i}`);
  }
  const sync = await import("../dist/init.mjs?fresh=sync");
  sync.initSync(new WebAssembly.Module(readFileSync(wasmFile)));
  assertWorks(sync, "initSync() from a compiled module");
  const bad = await import("../dist/init.mjs?fresh=bad");
  await assert.rejects(bad.init(new Response("no", { status: 404 })), /HTTP 404/);
  await assert.rejects(bad.init(new Uint8Array([0, 1, 2])), { name: "CompileError" });
});

test("where compiling WebAssembly is refused, import works and init() rejects naming 'wasm-unsafe-eval'", async () => {
  const context = createContext({ atob, TextEncoder, module: { exports: {} } }, { codeGeneration: { wasm: false } });
  runInContext(readFileSync(new URL("../dist/index.cjs", import.meta.url), "utf8"), context);
  const api = context.module.exports;
  const message = /'wasm-unsafe-eval'.*disallowed by embedder/s;
  assert.throws(() => api.atonce64Hex("hello"), { message });
  await assert.rejects(api.init(), { message });
  // A module compiled where it is allowed makes it work.
  api.initSync(new WebAssembly.Module(readFileSync(wasmFile)));
  assert.equal(api.atonce64Hex("hello"), "2a5f2abd74df73b4");
});

test("a worker thread that imports the package and answers its first message", async () => {
  const worker = new Worker(new URL("./thread.mjs", import.meta.url));
  worker.postMessage("hello");
  const answer = await new Promise((resolve) => worker.once("message", resolve));
  await worker.terminate();
  assert.equal(answer, "2a5f2abd74df73b4");
});
