#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the hash2 package into one interpreter's environment with pip,
# from this source tree, without reaching a package index: a thin wrapper
# over `PYTHON -m pip install --no-build-isolation .`.
#   python/install.sh PYTHON [PIP OPTIONS ...]
# PYTHON is usually a virtual environment's (venv/bin/python), made from
# Debian's /usr/bin/python3 with --system-site-packages so that it sees
# Debian's setuptools and wheel; /usr/bin/python3 itself is managed by apt,
# and pip refuses to install into it.
# Needs scripts/install-deps python.
set -euo pipefail
if [[ $# -lt 1 ]]; then
    echo "usage: python/install.sh PYTHON [PIP OPTIONS ...]" >&2
    exit 2
fi
python=$(command -v "$1") || { echo "python/install.sh: no interpreter $1" >&2; exit 1; }
python=$(realpath -s "$python")  # before any cd: a relative path names the caller's file
shift
# pip builds the package with the interpreter's own setuptools and wheel
# (no index to fetch them from): say so before pip fails obscurely.
if ! "$python" -c 'import setuptools, wheel, pip' 2>/dev/null; then
    echo "python/install.sh: $python lacks pip, setuptools or wheel, which building without an index needs." >&2
    echo "Use a virtual environment made from Debian's Python, which lends them:" >&2
    echo "  /usr/bin/python3 -m venv --system-site-packages venv && python/install.sh venv/bin/python" >&2
    exit 1
fi
exec "$python" -m pip install --no-build-isolation --no-index "$@" "$(cd "$(dirname "$0")/.." && pwd)"
