// SPDX-License-Identifier: MIT
// The line a benchmark's table is headed by: the CPU (vendor, family,
// model, from /proc/cpuinfo where there is one), the runtime, the load and
// the date, as the figures are reported.
import { readFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";

export function machine() {
  let cpu = cpus()[0]?.model ?? "unknown CPU";
  try {
    const info = readFileSync("/proc/cpuinfo", "utf8");
    const field = (name) => info.match(new RegExp(`^${name}\\s*: (.*)$`, "m"))?.[1];
    cpu = `${field("model name")} (${field("vendor_id")} family ${field("cpu family")} model ${field("model")})`;
  } catch {
    // not Linux: the model's name only
  }
  const load = loadavg()[0].toFixed(1);
  const date = new Date().toISOString().slice(0, 10);
  return `CPU: ${cpu}, ${cpus().length} CPUs, load average ${load}; Node ${process.version}; ${date}`;
}
