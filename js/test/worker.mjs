// SPDX-License-Identifier: MIT
// A module Web Worker that imports the package statically and answers
// every message, the first included.
import { atonce64Hex } from "/dist/index.mjs";

onmessage = (event) => postMessage(atonce64Hex(event.data));
