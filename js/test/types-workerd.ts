// SPDX-License-Identifier: MIT
// A consumer for workerd, compiled by npm run check-types under the workerd
// condition: there hash2.wasm is typed as the WebAssembly.Module it is.
import { initSync } from "hash2";
import hash2Module from "hash2/hash2.wasm";

const compiled: WebAssembly.Module = hash2Module;
initSync(compiled);
