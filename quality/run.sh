#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds and runs the quality battery: hash2 beside XXH64 and XXH3 on the
# same keys. Writes quality/REPORT.md, the figures as quality/results.json
# and the charts drawn from them (quality/plot.py).
#   quality/run.sh            the full run (about three minutes on two cores)
#   quality/run.sh --smoke    every test on a few keys, into build/quality/
# Needs scripts/install-deps ci (libxxhash-dev, python3-matplotlib).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/quality
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHASH2_BUILD_QUALITY=ON \
    -DHASH2_BUILD_TOOL=OFF -DHASH2_BUILD_TESTS=OFF -DHASH2_INSTALL=OFF >/dev/null
cmake --build "$build" --target quality_battery >/dev/null
if [[ "${1:-}" == --smoke ]]; then
    out=$build
    args=(--smoke)
else
    out=quality
    args=()
fi
"$build/quality/quality_battery" "${args[@]}" "$out/REPORT.md" "$out/results.json"
/usr/bin/python3 quality/plot.py "$out/results.json" "$out"
