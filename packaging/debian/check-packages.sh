#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the packages build-packages.sh made: that the lintian gate refuses
# a shared library package that carries the development link; then installs
# them (as root, into this machine: a fresh one, such as CI's), runs the
# source package's autopkgtest against them (debian/tests: the tool on a
# word, C and C++ programs built through pkg-config and through find_package,
# linked to the shared and the static library), and purges them, which must
# leave none of their files.
#   packaging/debian/check-packages.sh [OUTDIR]
set -euo pipefail
# The tools whose output is read here speak English.
export LC_ALL=C
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(cd "${1:-$root/build/debian}" && pwd)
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

# postgresql-15-hash2: CREATE EXTENSION in a throw-away cluster of its own.
# (read whole, then matched: a reader that stops early breaks the pipe that
# pg_virtualenv's clean-up writes to, and the cluster would be left running)
created=$(pg_virtualenv -t psql -XAtq -c 'CREATE EXTENSION hash2' -c "SELECT to_hex(hash2_atonce64('hello'))")
grep -qx 2a5f2abd74df73b4 <<<"$created"
# sqlite3-hash2: loaded by the shell from where the package puts it.
[[ $(sqlite3 :memory: ".load /usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/sqlite3/hash2" \
    "SELECT hash2_atonce64('hello')") == 3053206065578472372 ]]

# The source package's own tests against these packages, as a distribution's
# CI runs them (autopkgtest's null runner: on this machine, as root).
dsc=$(ls "$out"/*.dsc)
autopkgtest --output-dir "$work/autopkgtest" "$out"/*.deb "$dsc" -- null >"$work/autopkgtest.log" 2>&1 || {
    tail -40 "$work/autopkgtest.log" >&2
    echo "autopkgtest failed" >&2
    exit 1
}
grep -E '^consumers +PASS' "$work/autopkgtest/summary"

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
echo "Debian packages: the gate refuses a moved development link; installed, CREATE EXTENSION hash2 and the SQLite extension loaded, autopkgtest passed; purged without a trace"
