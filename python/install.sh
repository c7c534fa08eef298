#!/usr/bin/env bash
# Builds the Python module for one interpreter and installs it, with its type
# stubs, where that interpreter finds its platform modules (a virtual
# environment's site-packages, or /usr/local/lib/python3.X/dist-packages for
# Debian's /usr/bin/python3). Nothing is downloaded.
#   python/install.sh [PYTHON]      (default: /usr/bin/python3)
# Needs cmake, ninja-build, gcc and the interpreter's headers (python3-dev).
set -euo pipefail
python=${1:-/usr/bin/python3}
cd "$(dirname "$0")/.."
build=build/python-$(basename "$(dirname "$(dirname "$(command -v "$python")")")")-$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHASH2_BUILD_PYTHON=ON \
    -DPython3_EXECUTABLE="$(command -v "$python")" -DHASH2_BUILD_TOOL=OFF -DHASH2_BUILD_TESTS=OFF \
    -DHASH2_INSTALL=OFF >/dev/null
cmake --build "$build" >/dev/null
cmake --install "$build" --component Python
