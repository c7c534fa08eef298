#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Packs the package as npm publishes it and installs the tarball into an
# empty project, which imports it by name and checks one value; with
# TypeScript installed (npm ci), compiles a consumer against the installed
# declarations too (nodenext, the workerd condition, and node10 as a
# project compiled to CommonJS resolves). Needs no registry.
#   test/check-pack.sh [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-$(mktemp -d)}
mkdir -p "$work"
tarball=$(npm pack --silent --pack-destination "$work" | tail -n 1)
echo "packed $tarball: $(tar -tzf "$work/$tarball" | tr '\n' ' ')"
project="$work/project"
rm -rf "$project"
mkdir -p "$project"
cp test/types.ts test/tsconfig.json test/types-workerd.ts test/tsconfig.workerd.json test/tsconfig.node10.json "$project/"
cd "$project"
npm init -y >/dev/null
npm install --silent --offline --no-audit --no-fund "$work/$tarball"
node --input-type=module -e '
import { atonce64 } from "hash2";
const h = atonce64("hello");
if (h !== 0x2a5f2abd74df73b4n) { console.error(`atonce64("hello") = ${h}`); process.exit(1); }
console.log(`installed from the tarball: atonce64("hello") = 0x${h.toString(16)}n`);'
node -e '
const { atonce64Hex } = require("hash2");
if (atonce64Hex("hello") !== "2a5f2abd74df73b4") { console.error("require: " + atonce64Hex("hello")); process.exit(1); }
console.log("and by require(): " + atonce64Hex("hello"));'
tsc="$OLDPWD/node_modules/.bin/tsc"
if [[ -x $tsc ]]; then
    "$tsc" -p tsconfig.json
    "$tsc" -p tsconfig.workerd.json
    "$tsc" -p tsconfig.node10.json
    echo "the installed declarations compile under tsc --strict"
else
    echo "TypeScript is not installed (npm ci): the installed declarations were not compiled"
fi
