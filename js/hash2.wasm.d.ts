// SPDX-License-Identifier: MIT
/**
 * hash2.wasm as the runtimes and bundlers that import a .wasm file as a
 * module give it (workerd, Vercel's Edge Runtime, wrangler, esbuild with
 * the .wasm left to the runtime): a compiled WebAssembly.Module, for
 * initSync(). It is WebAssembly.Module where the project has WebAssembly's
 * declarations (the DOM's or Node's), an object otherwise. TypeScript
 * picks these declarations under those runtimes' conditions (workerd,
 * edge-light, worker: "customConditions" in tsconfig.json); elsewhere
 * wasm-module-not-given-here.d.ts, which declares no module.
 */
type CompiledModule = typeof globalThis extends { WebAssembly: { Module: { prototype: infer M } } } ? M : object;
declare const hash2Module: CompiledModule;
export default hash2Module;
