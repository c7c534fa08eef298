// SPDX-License-Identifier: MIT
// The package's sizes as docs/javascript.md states them: the module, and a
// page's bundle of one function made by esbuild (minified), each raw and
// gzipped (level 9), beside xxhash-wasm's. The bundles need esbuild (from
// test/matrix's lockfile) and xxhash-wasm (npm ci here); without them only
// the module's row is made.
//   node bench/sizes.mjs             prints the table
//   node bench/sizes.mjs --check     fails unless docs/javascript.md's table,
//                                    between its "sizes" markers, reads the same
//   node bench/sizes.mjs --write     writes the table there
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const packageDir = fileURLToPath(new URL("..", import.meta.url));
const page = join(packageDir, "..", "docs", "javascript.md");
const BEGIN = "<!-- sizes: node bench/sizes.mjs -->";
const END = "<!-- sizes end -->";

const figures = (bytes) => `${bytes.length.toLocaleString("en-US")} | ${gzipSync(bytes, { level: 9 }).length.toLocaleString("en-US")}`;

// esbuild's API from test/matrix, or null where it is not installed.
function esbuild() {
  try {
    return createRequire(join(packageDir, "test", "matrix", "package.json"))("esbuild");
  } catch {
    return null;
  }
}

// A page's bundle of `source`, minified, as bytes.
function bundle(build, source) {
  const dir = mkdtempSync(join(packageDir, ".sizes-"));
  try {
    const entry = join(dir, "entry.mjs");
    writeFileSync(entry, source);
    const result = build.buildSync({
      entryPoints: [entry], bundle: true, minify: true, format: "esm", platform: "browser",
      write: false, logLevel: "error", absWorkingDir: packageDir,
    });
    return result.outputFiles[0].contents;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The table's rows (Markdown), those esbuild is needed for where it is installed. */
export function sizeRows() {
  const rows = [`| \`dist/hash2.wasm\`, the module | ${figures(readFileSync(join(packageDir, "dist", "hash2.wasm")))} |`];
  const build = esbuild();
  if (build === null) {
    return { rows, complete: false };
  }
  // The package resolves itself by name from here (its own exports).
  rows.push(`| a page's bundle of \`import { atonce64 } from "hash2"\` (the module embedded) | ${figures(bundle(build, 'import { atonce64 } from "hash2";\nconsole.log(atonce64("x"));\n'))} |`);
  rows.push(`| a page's bundle of \`import { init, atonce64 } from "hash2/init"\`, without the module it fetches | ${figures(bundle(build, 'import { init, atonce64 } from "hash2/init";\nawait init();\nconsole.log(atonce64("x"));\n'))} |`);
  let xxhash = null;
  try {
    xxhash = bundle(build, 'import xxhash from "xxhash-wasm";\nconst { h64 } = await xxhash();\nconsole.log(h64("x"));\n');
  } catch {
    // xxhash-wasm not installed
  }
  if (xxhash !== null) {
    rows.push(`| a page's bundle of \`xxhash-wasm\`'s \`h64\`, for comparison | ${figures(xxhash)} |`);
  }
  const { version } = createRequire(join(packageDir, "test", "matrix", "package.json"))("esbuild/package.json");
  return { rows, complete: xxhash !== null, esbuild: version };
}

const HEADER = "| what | bytes | gzipped |\n|---|---:|---:|";

// docs/javascript.md, and where its table starts and ends.
function documented() {
  const text = readFileSync(page, "utf8");
  const begin = text.indexOf(BEGIN);
  const end = text.indexOf(END);
  if (begin < 0 || end < begin) {
    throw new Error(`${page} has no table between "${BEGIN}" and "${END}"`);
  }
  return { text, begin: begin + BEGIN.length, end };
}

/** The rows docs/javascript.md's sizes table holds. */
export function documentedRows() {
  const { text, begin, end } = documented();
  return text.slice(begin, end).split("\n").filter((line) => line.startsWith("|") && !/^\|\s*(what|-)/.test(line));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const made = sizeRows();
  if (process.argv.includes("--write")) {
    if (!made.complete) {
      console.error("bench/sizes.mjs: esbuild and xxhash-wasm are needed for the whole table (npm ci here and in test/matrix)");
      process.exit(1);
    }
    const { text, begin, end } = documented();
    writeFileSync(page, `${text.slice(0, begin)}\n${HEADER}\n${made.rows.join("\n")}\n${text.slice(end)}`);
    console.log(`docs/javascript.md: the sizes table written, ${made.rows.length} rows`);
  } else if (process.argv.includes("--check")) {
    const documented = documentedRows();
    const compared = made.complete ? documented : documented.slice(0, made.rows.length);
    if (JSON.stringify(compared) !== JSON.stringify(made.rows)) {
      console.error(`docs/javascript.md's sizes:\n${compared.join("\n")}\nmeasured:\n${made.rows.join("\n")}`);
      process.exit(1);
    }
    console.log(`docs/javascript.md's sizes: ${made.rows.length} of ${documented.length} rows checked, all as measured`);
  } else {
    console.log(`Sizes in bytes (esbuild ${made.esbuild ?? "not installed"}, --minify; gzip level 9):\n`);
    console.log(HEADER);
    console.log(made.rows.join("\n"));
  }
}
