// SPDX-License-Identifier: MIT
// The programs a test starts, each in a process group of its own, ended
// with all it started (a wrapper's child, a browser's helpers): when the
// test ends it, and, for any still running, when this process exits or is
// told to stop.
import { spawn } from "node:child_process";

const running = new Set();

/** Ends a child's process group. */
export function endGroup(child) {
  running.delete(child);
  try {
    process.kill(-child.pid, "SIGKILL");
  } catch {
    // already gone
  }
}

function endAll() {
  for (const child of running) {
    endGroup(child);
  }
}
process.on("exit", endAll);
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) {
  process.once(signal, () => {
    endAll();
    process.exit(128 + ({ SIGHUP: 1, SIGINT: 2, SIGTERM: 15 })[signal]);
  });
}

/** spawn() in a process group of its own, which endGroup() or this process's end ends. */
export function startGroup(command, args, options) {
  const child = spawn(command, args, { ...options, detached: true });
  // Kept until endGroup(): the group may outlive its leader.
  if (child.pid !== undefined) {
    running.add(child);
  }
  return child;
}
