// SPDX-License-Identifier: MIT
// Every entry of the package as Node loads it (ES module and require(), the
// module embedded or handed to init), each checked against the vectors,
// and copied alone into an empty directory, as a bundle of a service is; a
// context that refuses to compile WebAssembly, as a strict page or an edge
// runtime does; one with only the language's own globals, as Jest's jsdom
// environment lacks TextEncoder; a worker thread.
import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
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
  const embedded = await import("../dist/index.mjs");
  await embedded.init(); // already ready: resolves at once
  embedded.initSync(new Uint8Array(0)); // and ignores its argument
});

test("the entries read no file: each works alone in an empty directory", async () => {
  const dir = mkdtempSync(join(tmpdir(), "hash2-alone-"));
  try {
    for (const name of ["index.mjs", "index.cjs", "init-embedded.mjs", "init-embedded.cjs"]) {
      copyFileSync(new URL(`../dist/${name}`, import.meta.url), join(dir, name));
    }
    assertWorks(await import(pathToFileURL(join(dir, "index.mjs"))), "index.mjs alone");
    assertWorks(require(join(dir, "index.cjs")), "index.cjs alone");
    const later = await import(pathToFileURL(join(dir, "init-embedded.mjs")));
    await later.init();
    assertWorks(later, "init-embedded.mjs alone");
    const laterSync = require(join(dir, "init-embedded.cjs"));
    laterSync.initSync();
    assertWorks(laterSync, "init-embedded.cjs alone, initSync()");
  } finally {
    rmSync(dir, { recursive: true });
  }
});

test('"hash2/init" loads nothing until init() in Node too, by import and by require()', async () => {
  for (const api of [await import("hash2/init"), require("hash2/init")]) {
    assert.equal(api.libraryVersion, "");
    assert.throws(() => api.atonce64("x"), /call await init\(\) or initSync\(\) first/);
    assert.throws(() => api.atonce64Many(["x"]), /init/);
    await api.init();
    assertWorks(api, '"hash2/init" after init()');
  }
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

test("in a bundle without import.meta (esbuild's IIFE and CommonJS), init() with no argument asks for init(url)", async () => {
  // esbuild writes such a bundle's import.meta as an empty object.
  const text = readFileSync(new URL("../dist/init.mjs", import.meta.url), "utf8").replaceAll("import.meta", "({})");
  const api = await import(`data:text/javascript;base64,${Buffer.from(text).toString("base64")}`);
  await assert.rejects(api.init(), { message: /^hash2: init\(\) has no URL of hash2\.wasm here.*init\(url\)/ });
  await api.init(readFileSync(wasmFile));
  assert.equal(api.atonce64Hex("hello"), "2a5f2abd74df73b4");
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

test("with only the language's globals (no TextEncoder, atob, fetch), it loads and hashes bytes; every string, a stream's too, says what is missing", () => {
  for (const file of ["index.cjs", "init-embedded.cjs"]) {
    const context = createContext({ module: { exports: {} } });
    runInContext(readFileSync(new URL(`../dist/${file}`, import.meta.url), "utf8"), context);
    const api = context.module.exports;
    api.initSync();
    assert.equal(api.atonce64Hex(new Uint8Array([104, 101, 108, 108, 111])), "2a5f2abd74df73b4", file);
    for (const text of ["", "hello", "x".repeat(1000)]) {
      assert.throws(() => api.atonce64(text), { name: "TypeError", message: /needs TextEncoder/ }, file);
      assert.throws(() => api.atonce64Many([text]), { name: "TypeError", message: /needs TextEncoder/ }, file);
    }
    // A stream refuses every string, and one refused leaves it as it was.
    const s = new api.Stream().update(new Uint8Array([1]));
    for (const text of ["", "\ud83d", "a\ud83d", "hello"]) {
      assert.throws(() => s.update(text), { name: "TypeError", message: /needs TextEncoder/ }, `${file}: ${JSON.stringify(text)}`);
    }
    assert.equal(s.update(new Uint8Array([2])).digest64(), new api.Stream().update(new Uint8Array([1, 2])).digest64(), file);
  }
});

test("a worker thread that imports the package and answers its first message", async () => {
  const worker = new Worker(new URL("./thread.mjs", import.meta.url));
  worker.postMessage("hello");
  const answer = await new Promise((resolve) => worker.once("message", resolve));
  await worker.terminate();
  assert.equal(answer, "2a5f2abd74df73b4");
});
