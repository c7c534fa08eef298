// SPDX-License-Identifier: MIT
// Loads a page in headless Chromium from a loopback server and returns what
// the page posts to /report. CHROMIUM names the browser (default: chromium
// on PATH, Debian's).
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join } from "node:path";

import { endGroup, startGroup } from "./processes.mjs";

const types = {
  ".js": "text/javascript",
  ".mjs": "text/javascript",
  ".cjs": "text/javascript",
  ".html": "text/html",
  ".json": "application/json",
  ".wasm": "application/wasm",
};

/**
 * Serves `fileOf(path, query)` (a file name, or null for 404) with the
 * headers `headersOf(path, query)` adds, opens `page` and resolves with the
 * page's report, or { error } if it gives none within `timeoutMs`.
 */
export async function runPage({ page, fileOf, headersOf = () => ({}), timeoutMs = 180_000 }) {
  let settle;
  const reported = new Promise((resolve) => (settle = resolve));
  const server = createServer((request, response) => {
    const url = new URL(request.url, "http://localhost");
    const path = decodeURIComponent(url.pathname);
    if (request.method === "POST" && path === "/report") {
      let body = "";
      request.on("data", (chunk) => (body += chunk));
      request.on("end", () => {
        response.end("ok");
        settle(JSON.parse(body));
      });
      return;
    }
    const file = fileOf(path, url.search);
    try {
      const bytes = readFileSync(file);
      const type = types[extname(file)] || "application/octet-stream";
      response.writeHead(200, { "content-type": type, ...headersOf(path, url.search) });
      response.end(bytes);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const profile = mkdtempSync(join(tmpdir(), "hash2-chromium-"));
  const browser = startGroup(
    process.env.CHROMIUM || "chromium",
    [
      "--headless=new",
      "--no-sandbox", // as root, and in containers without user namespaces
      "--disable-gpu",
      "--no-first-run",
      "--disable-extensions",
      "--disable-background-networking",
      "--disable-component-update",
      `--user-data-dir=${profile}`,
      `http://127.0.0.1:${server.address().port}${page}`,
    ],
    // Its own process group, so that its helpers end with it.
    { stdio: ["ignore", "ignore", "pipe"] },
  );
  let browserErrors = "";
  browser.stderr.on("data", (chunk) => (browserErrors += chunk));
  const exited = new Promise((resolve) => browser.on("exit", (code) => resolve({ exited: code })));
  browser.on("error", (error) => settle({ error: `cannot start the browser: ${error.message}` }));
  const timeout = setTimeout(() => settle({ error: `no report from the page within ${timeoutMs / 1000} s` }), timeoutMs);
  const result = await Promise.race([
    reported,
    exited.then((e) => ({ error: `the browser exited (${e.exited}) before reporting:\n${browserErrors}` })),
  ]);
  clearTimeout(timeout);
  endGroup(browser);
  await exited;
  server.close();
  try {
    rmSync(profile, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
  } catch {
    // a helper still writing: the profile is in the temporary directory
  }
  return result;
}
