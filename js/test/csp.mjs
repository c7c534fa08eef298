// SPDX-License-Identifier: MIT
// The package imported under the page's Content-Security-Policy: the import
// must succeed either way, and init() resolve or reject with the directive.
import { atonce64Hex, init } from "/dist/index.mjs";

let initError = null;
try {
  await init();
} catch (error) {
  initError = String(error.message);
}
let hello = null;
try {
  hello = atonce64Hex("hello");
} catch (error) {
  hello = `threw: ${error.message}`;
}
parent.postMessage({ csp: location.search, hello, initError }, location.origin);
