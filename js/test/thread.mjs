// SPDX-License-Identifier: MIT
// A Node worker thread that imports the package and answers every message.
import { parentPort } from "node:worker_threads";

import { atonce64Hex } from "hash2";

parentPort.on("message", (text) => parentPort.postMessage(atonce64Hex(text)));
