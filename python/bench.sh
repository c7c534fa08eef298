#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the package as pip builds it (into a virtual environment made
# from PYTHON, which sees Debian's python3-xxhash, python3-numpy and
# python3-pandas) and runs bench/python_bench.py beside python3-xxhash, with
# the shared library of a release build for the ctypes comparison; then the
# batch calls beside loops and pandas (bench/python_batch_bench.py) and the
# busy-thread cost (bench/python_gil_bench.py).
#   python/bench.sh [PYTHON]      (default: /usr/bin/python3)
set -euo pipefail
python=${1:-/usr/bin/python3}
cd "$(dirname "$0")/.."
build=build/python-bench
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
    -DHASH2_BUILD_TOOL=OFF -DHASH2_BUILD_TESTS=OFF -DHASH2_INSTALL=OFF >/dev/null
cmake --build "$build" >/dev/null
rm -rf "$build/venv"
"$python" -m venv --system-site-packages "$build/venv"
"$build/venv/bin/pip" install --quiet --no-index --no-build-isolation .
cd "$build"  # away from the tree, so that the installed package is imported
venv/bin/python ../../bench/python_bench.py src/libhash2.so
echo
venv/bin/python ../../bench/python_batch_bench.py
echo
venv/bin/python ../../bench/python_gil_bench.py
