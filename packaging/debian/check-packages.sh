#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the packages build-packages.sh made: that the lintian gate refuses
# a shared library package that carries the development link; then installs
# them (as root, into this machine: a fresh one, such as CI's), uses them as
# their users would (a C and a C++ program built through pkg-config and
# through find_package, linked to the shared and the static library, and the
# tool on a word), and purges them, which must leave none of their files.
#   packaging/debian/check-packages.sh [OUTDIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(cd "${1:-$root/build/debian}" && pwd)
consumers="$root/tests/consumers"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The gate's own test: the development link moved into the runtime package.
lib_deb=$(ls "$out"/libhash2-1_*.deb)
dpkg-deb -R "$lib_deb" "$work/moved"
libdir=$(dirname "$(find "$work/moved/usr/lib" -name 'libhash2.so.1' -print -quit)")
ln -s libhash2.so.1 "$libdir/libhash2.so"
dpkg-deb --root-owner-group -b "$work/moved" "$work/$(basename "$lib_deb")" >/dev/null
if gate=$("$root/packaging/debian/lintian-gate.sh" "$work/$(basename "$lib_deb")" 2>&1); then
    echo "the lintian gate passed a runtime package holding libhash2.so:" >&2
    echo "$gate" >&2
    exit 1
fi
if ! grep -q 'link-to-shared-library-in-wrong-package' <<<"$gate"; then
    echo "the lintian gate refused the moved link for another reason:" >&2
    echo "$gate" >&2
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends "$out"/*.deb >/dev/null

[[ $(wordhash hello) == 2a5f2abd74df73b4 ]]
man -w wordhash >/dev/null
# postgresql-15-hash2: CREATE EXTENSION in a throw-away cluster of its own.
pg_virtualenv -t psql -XAtq -c 'CREATE EXTENSION hash2' -c "SELECT to_hex(hash2_atonce64('hello'))" |
    grep -qx 2a5f2abd74df73b4
# sqlite3-hash2: loaded by the shell from where the package puts it.
[[ $(sqlite3 :memory: ".load /usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/sqlite3/hash2" \
    "SELECT hash2_atonce64('hello')") == 3053206065578472372 ]]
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

# Purged, the packages leave none of their files.
packages=($(for deb in "$out"/*.deb; do dpkg-deb -f "$deb" Package; done))
files=$(for deb in "$out"/*.deb; do dpkg-deb --fsys-tarfile "$deb" | tar -t; done |
    sed 's,^\./,/,' | grep -v '/$' | sort -u)
apt-get purge -y -qq "${packages[@]}" >/dev/null
left=$(while read -r file; do if [[ -e $file || -L $file ]]; then echo "$file"; fi; done <<<"$files")
if [[ -n $left ]]; then
    echo "purged, the packages left:" >&2
    echo "$left" >&2
    exit 1
fi
if dpkg-query -W -f='${db:Status-Status} ${Package}\n' "${packages[@]}" 2>/dev/null | grep -v '^not-installed'; then
    echo "dpkg still knows the packages above" >&2
    exit 1
fi
echo "Debian packages: the gate refuses a moved development link; installed, wordhash hello, CREATE EXTENSION hash2, the SQLite extension loaded, C and C++ consumers through pkg-config and find_package; purged without a trace"
