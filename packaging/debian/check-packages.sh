#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the packages build-packages.sh made (as root, into this machine:
# a fresh one, such as CI's) and uses them as their users would: a C and a
# C++ program built through pkg-config and through find_package, linked to
# the shared and the static library, and the tool on a word.
#   packaging/debian/check-packages.sh [OUTDIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(cd "${1:-$root/build/debian}" && pwd)
consumers="$root/tests/consumers"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends "$out"/*.deb >/dev/null

[[ $(wordhash hello) == 2a5f2abd74df73b4 ]]
man -w wordhash >/dev/null
cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$consumers/app.c" $(pkg-config --cflags --libs hash2) -o "$work/app_c"
c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror "$consumers/app.cpp" $(pkg-config --cflags --libs hash2) -o "$work/app_cxx"
"$work/app_c"
"$work/app_cxx"
grep -q 'libhash2\.so\.1' <<<"$(readelf -d "$work/app_c")"

cmake -S "$consumers/both_kinds" -B "$work/cmake" -G Ninja >/dev/null
cmake --build "$work/cmake" >/dev/null
for app in app_shared app_static app_default app_cxx_shared app_cxx_static app_cxx_default; do
    "$work/cmake/$app"
done
grep -q 'libhash2\.so\.1' <<<"$(readelf -d "$work/cmake/app_default")"
# (not `! grep`: a negated command never stops a script under set -e)
if grep -q 'libhash2\.so' <<<"$(readelf -d "$work/cmake/app_static")"; then
    echo "app_static needs the shared library"
    exit 1
fi
echo "Debian packages: installed, wordhash hello, C and C++ consumers through pkg-config and find_package"
