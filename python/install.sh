#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the hash2 package into one interpreter's environment with pip,
# from this source tree, without reaching a package index: a thin wrapper
# over `PYTHON -m pip install --no-build-isolation .`.
#   python/install.sh PYTHON [PIP OPTIONS ...]
# PYTHON is usually a virtual environment's (venv/bin/python); Debian's own
# /usr/bin/python3 is managed by apt, and pip refuses to install into it.
# Needs scripts/install-deps python.
set -euo pipefail
if [[ $# -lt 1 ]]; then
    echo "usage: python/install.sh PYTHON [PIP OPTIONS ...]" >&2
    exit 2
fi
python=$(command -v "$1") || { echo "python/install.sh: no interpreter $1" >&2; exit 1; }
python=$(realpath -s "$python")  # before any cd: a relative path names the caller's file
shift
exec "$python" -m pip install --no-build-isolation --no-index "$@" "$(cd "$(dirname "$0")/.." && pwd)"
