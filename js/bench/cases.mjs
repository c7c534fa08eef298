// SPDX-License-Identifier: MIT
// The JavaScript benchmark's cases, shared by Node (bench/bench.mjs) and the
// browser page (test/browser.html?bench): no Node-only API. Each function is
// timed in batches of calls on one input, the functions interleaved round by
// round, the fastest round kept: ns per call and GB/s.

export const SIZES = [0, 5, 32, 100, 4096, 1 << 20];

function inputsOf(size) {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i++) {
    bytes[i] = 97 + ((i * 7) % 26); // ASCII letters, so the string is the same bytes
  }
  // Text of about `size` UTF-8 bytes, a quarter of its characters wider.
  const wide = "h\u00e9llo w\u00f6rld \u20ac5 ".repeat(Math.ceil(size / 22)).slice(0, Math.round(size / 1.2));
  return { bytes, text: new TextDecoder().decode(bytes), wide };
}

// The calls compared, by the kind of input they take.
function contenders(hash2, xxhash) {
  return [
    ["bytes", "hash2 atonce64", (x) => hash2.atonce64(x)],
    ["bytes", "xxhash-wasm h64Raw", (x) => xxhash.h64Raw(x)],
    ["string", "hash2 atonce64", (x) => hash2.atonce64(x)],
    ["string", "xxhash-wasm h64", (x) => xxhash.h64(x)],
    ["string", "hash2 atonce64Hex", (x) => hash2.atonce64Hex(x)],
    ["string", "xxhash-wasm h64ToString", (x) => xxhash.h64ToString(x)],
    ["wide", "hash2 atonce64", (x) => hash2.atonce64(x)],
    ["wide", "xxhash-wasm h64", (x) => xxhash.h64(x)],
    ["wide", "hash2 Stream", (x) => new hash2.Stream().update(x).digest64()],
    ["wide", "xxhash-wasm create64", (x) => xxhash.create64().update(x).digest()],
  ];
}

function timeBatch(f, x, calls) {
  let last;
  const start = performance.now();
  for (let i = 0; i < calls; i++) {
    last = f(x);
  }
  const elapsed = performance.now() - start;
  if (last === undefined) {
    throw new Error("no result");
  }
  return elapsed;
}

// Calls a batch so that it lasts about `target` ms.
function calibrate(f, x, target) {
  let calls = 1;
  for (;;) {
    const ms = timeBatch(f, x, calls);
    if (ms >= target || calls >= 1 << 24) {
      return Math.max(1, Math.round((calls * target) / Math.max(ms, 0.001)));
    }
    calls *= 4;
  }
}

/** Rows of { size, kind, name, ns, gbps }, fastest of `rounds` rounds. */
export async function runBench(hash2, xxhash, { rounds = 7, targetMs = 20 } = {}) {
  const rows = [];
  for (const size of SIZES) {
    const inputs = inputsOf(size);
    const entries = contenders(hash2, xxhash).map(([kind, name, f]) => {
      const x = kind === "bytes" ? inputs.bytes : kind === "wide" ? inputs.wide : inputs.text;
      return { kind, name, f, x, calls: calibrate(f, x, targetMs), best: Infinity };
    });
    for (let round = 0; round < rounds; round++) {
      for (const e of entries) {
        e.best = Math.min(e.best, timeBatch(e.f, e.x, e.calls) / e.calls);
      }
      await new Promise((resolve) => setTimeout(resolve, 0)); // let a page breathe
    }
    for (const e of entries) {
      const ns = e.best * 1e6;
      rows.push({ size, kind: e.kind, name: e.name, ns, gbps: size / ns });
    }
  }
  return rows;
}

/** The rows as a Markdown table: ns per call (GB/s from 4096 bytes), and ratios to the peer. */
export function formatBench(rows, native = null) {
  const pairs = [
    ["bytes", "hash2 atonce64", "xxhash-wasm h64Raw"],
    ["string", "hash2 atonce64", "xxhash-wasm h64"],
    ["string", "hash2 atonce64Hex", "xxhash-wasm h64ToString"],
    ["wide", "hash2 atonce64", "xxhash-wasm h64"],
    ["wide", "hash2 Stream", "xxhash-wasm create64"],
  ];
  const cell = (row) =>
    row.size >= 4096 ? `${row.ns.toFixed(0)} (${row.gbps.toFixed(2)} GB/s)` : row.ns.toFixed(1);
  const lines = [
    "| bytes | input | hash2 | xxhash-wasm | hash2 / xxhash-wasm time |" +
      (native ? " native C library | hash2 / native throughput |" : ""),
    "|---:|---|---|---|---:|" + (native ? "---:|---:|" : ""),
  ];
  for (const size of SIZES) {
    for (const [kind, ours, theirs] of pairs) {
      const a = rows.find((r) => r.size === size && r.kind === kind && r.name === ours);
      const b = rows.find((r) => r.size === size && r.kind === kind && r.name === theirs);
      let line = `| ${size} | ${kind}: ${ours.replace("hash2 ", "")} vs ${theirs.replace("xxhash-wasm ", "")} | ${cell(a)} | ${cell(b)} | ${(a.ns / b.ns).toFixed(2)} |`;
      if (native) {
        const c = native.find((r) => r.size === size);
        line += kind === "bytes" && c ? ` ${c.ns.toFixed(1)} | ${(c.ns / a.ns).toFixed(2)} |` : " | |";
      }
      lines.push(line);
    }
  }
  return lines.join("\n");
}
