#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the package for every Python interpreter given (default: Debian's
# /usr/bin/python3 and any pyenv interpreters beside it) and runs its tests
# with each; interpreters older than the package's Requires-Python must
# refuse to build it. Prints one line per interpreter and fails if any
# interpreter does not behave as claimed.
#   python/test-interpreters.sh [PYTHON ...]
# Interpreters without pytest and hypothesis borrow Debian's (python3-pytest,
# python3-hypothesis, python3-exceptiongroup: scripts/install-deps ci), which
# are pure Python.
set -uo pipefail
cd "$(dirname "$0")/.."
interpreters=("$@")
if [[ ${#interpreters[@]} -eq 0 ]]; then
    interpreters=(/usr/bin/python3)
    for python in "$HOME"/.pyenv/versions/3.*/bin/python3; do
        [[ -x $python ]] && interpreters+=("$python")
    done
fi

failed=0
for python in "${interpreters[@]}"; do
    version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
    build=build/python-interpreters/$version-$(echo "$python" | md5sum | cut -c1-8)
    mkdir -p build/python-interpreters
    configure=(cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHASH2_BUILD_PYTHON=ON
        -DPython3_EXECUTABLE="$python" -DHASH2_BUILD_TOOL=OFF -DHASH2_BUILD_TESTS=OFF
        -DHASH2_INSTALL=OFF)
    if "$python" -c 'import sys; sys.exit(sys.version_info >= (3, 9))'; then
        if { "${configure[@]}" && cmake --build "$build"; } >"$build.log" 2>&1; then
            echo "$python ($version): built, but it is older than Requires-Python >= 3.9"
            failed=1
        elif grep -q "needs Python 3.9 or later" "$build.log" 2>/dev/null; then
            echo "$python ($version): refuses to build, as claimed"
        else
            echo "$python ($version): failed to build for another reason (see $build.log)"
            failed=1
        fi
        continue
    fi
    if ! { "${configure[@]}" && cmake --build "$build"; } >"$build.log" 2>&1; then
        echo "$python ($version): build failed (see $build.log)"
        failed=1
        continue
    fi
    path="$build/python/package"
    "$python" -c 'import pytest, hypothesis' 2>/dev/null || path="$path:/usr/lib/python3/dist-packages"
    if result=$(PYTHONPATH="$path" "$python" -m pytest -q -p no:cacheprovider -W ignore::DeprecationWarning \
        tests/python 2>&1); then
        echo "$python ($version): $(tail -n 1 <<<"$result")"
    else
        echo "$python ($version): tests failed"
        printf '%s\n' "$result" | tail -n 30
        failed=1
    fi
done
exit "$failed"
