#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Python package the Python way and checks what a user gets:
# the sdist and the wheel (python3 -m build --no-isolation), the sdist alone
# installed by pip into a new virtual environment, the import, the metadata
# and version from the C header, the stubs under mypy --strict and stubtest,
# and an extension that exports only its PyInit.
#   python/check_package.sh [PYTHON [WORK_DIR]]   (default: /usr/bin/python3, build/python-package)
# Needs scripts/install-deps python (pip, venv, setuptools, wheel, build, mypy).
set -euo pipefail
# The tools whose output is read here speak English.
export LC_ALL=C
python=$(command -v "${1:-/usr/bin/python3}")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${2:-$root/build/python-package}")
rm -rf "$work"
mkdir -p "$work"

step() { echo "--- $*"; }

step "sdist and wheel"
"$python" -m build --no-isolation --outdir "$work/dist" "$root" >"$work/build.log" 2>&1 ||
    { cat "$work/build.log"; exit 1; }
sdist=$(ls "$work"/dist/hash2-*.tar.gz)
wheel=$(ls "$work"/dist/hash2-*.whl)
wheel_members=$("$python" -m zipfile -l "$wheel")
for member in hash2/__init__.py hash2/__init__.pyi hash2/py.typed; do
    grep -q "^$member " <<<"$wheel_members" || { echo "the wheel lacks $member"; exit 1; }
done

# Listed once: grep -q on a pipe would end tar early, which pipefail reports.
sdist_members=$(tar -tzf "$sdist")
for member in tests/python/test_hash2.py tests/python/test_vectors.py tests/vectors/hash2-vectors.json; do
    grep -qx "hash2-[^/]*/$member" <<<"$sdist_members" || { echo "the sdist lacks $member"; exit 1; }
done
"$python" -m zipfile -e "$wheel" "$work/wheel"
if grep -q '\.debug_' <<<"$(readelf -S "$work"/wheel/hash2/_hash2*.so)"; then
    echo "the wheel's extension carries debug information"; exit 1
fi

step "the sdist alone, unpacked in an empty folder, installed by pip"
mkdir "$work/unpacked"
tar -xzf "$sdist" -C "$work/unpacked"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --no-index --no-build-isolation --quiet "$work"/unpacked/hash2-*/
cd "$work"  # away from the source tree, so that only the installed package is seen

step "import, version and metadata"
header_version=$(sed -n 's/^#define HASH2_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' \
    "$root/include/hash2/hash2.h" | paste -sd.)
"$work/venv/bin/python" - "$header_version" <<'PY'
import importlib.metadata
import sys

import hash2

assert hash2.atonce64(b"hello") == 0x2A5F2ABD74DF73B4, hex(hash2.atonce64(b"hello"))
assert hash2.__version__ == sys.argv[1] == importlib.metadata.version("hash2"), hash2.__version__
meta = importlib.metadata.metadata("hash2")
assert meta["Requires-Python"] == ">=3.9" and meta["Summary"], dict(meta)
assert meta["License"] == "MIT" and "hash2.atonce64(" in meta["Description"], dict(meta)
print("hash2", hash2.__version__, "from", hash2.__file__)
PY
"$work/venv/bin/pip" show hash2 | grep -x "Version: $header_version"

step "the sdist's tests against the installed package"
(cd "$work"/unpacked/hash2-*/ && "$work/venv/bin/python" -m pytest -q -p no:cacheprovider tests/python)

step "a reinstall from a used tree installs what the tree holds"
# A copy of the tree, installed; then its version is changed and it is
# installed again, as after a git pull: the compiled module must follow.
tree="$work/tree"
mkdir "$tree"
tar -xzf "$sdist" -C "$tree" --strip-components=1
"$work/venv/bin/pip" install --no-index --no-build-isolation --quiet "$tree"
sed -i 's/^#define HASH2_VERSION_PATCH [0-9]*$/#define HASH2_VERSION_PATCH 99/' "$tree/include/hash2/hash2.h"
"$work/venv/bin/pip" install --no-index --no-build-isolation --quiet "$tree"
"$work/venv/bin/python" -c '
import importlib.metadata, hash2
got = (hash2.__version__, hash2.library_version % 100, importlib.metadata.version("hash2"))
assert got[0].endswith(".99") and got[1] == 99 and got[2] == got[0], got
print("reinstalled:", got)'
"$work/venv/bin/pip" install --no-index --no-build-isolation --quiet --force-reinstall "$work"/unpacked/hash2-*/

step "types: mypy --strict on typical programs, stubtest against the module"
"$work/venv/bin/python" -m mypy --strict --no-incremental --cache-dir=/dev/null \
    "$root/tests/python/typical_program.py" "$root/tests/python/test_batch_typing.py"
"$work/venv/bin/python" -m mypy.stubtest hash2

step "exports"
exports=$(nm -D --defined-only "$work"/venv/lib/python3*/site-packages/hash2/_hash2*.so |
    awk '$2 ~ /^[TDBRVW]$/ {print $3}')
[[ $exports == PyInit__hash2 ]] || { echo "the extension exports: $exports"; exit 1; }
echo "the package checks out"
