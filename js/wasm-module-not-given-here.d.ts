// SPDX-License-Identifier: MIT
// hash2.wasm's declarations where an import of it gives no compiled
// WebAssembly.Module: Node refuses the extension (ERR_UNKNOWN_FILE_EXTENSION),
// Deno gives no default export, Bun gives the file's path, and a bundler for
// a page fails or makes what its loader makes. This file declares no module,
// so that `import hash2Module from "hash2/hash2.wasm"` fails to compile
// (TS2306) rather than fail at run time: import "hash2", which embeds the
// module, or pass hash2.wasm's bytes or URL to hash2/init's init().
// Only workerd, Vercel's Edge Runtime and the worker condition's runtimes
// give a WebAssembly.Module; their declarations (hash2.wasm.d.ts) are
// picked under their condition: "customConditions": ["workerd"] (or
// "edge-light", "worker") in tsconfig.json.
