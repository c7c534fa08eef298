#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Python module and the shared library with the release flags and
# runs bench/python_bench.py beside python3-xxhash.
#   python/bench.sh [PYTHON]      (default: /usr/bin/python3, which sees python3-xxhash)
set -euo pipefail
python=${1:-/usr/bin/python3}
cd "$(dirname "$0")/.."
build=build/python-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHASH2_BUILD_PYTHON=ON \
    -DPython3_EXECUTABLE="$(command -v "$python")" -DBUILD_SHARED_LIBS=ON -DHASH2_BUILD_TOOL=OFF \
    -DHASH2_BUILD_TESTS=OFF -DHASH2_INSTALL=OFF >/dev/null
cmake --build "$build" >/dev/null
PYTHONPATH="$build/python/package" exec "$python" bench/python_bench.py "$build/src/libhash2.so"
