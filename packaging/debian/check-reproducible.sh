#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the packages a second time, from another directory, under another
# umask, time zone and locale and without the test suite, and fails unless
# every .deb is bit-identical to those build-packages.sh made in OUTDIR.
#   packaging/debian/check-reproducible.sh [OUTDIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(cd "${1:-$root/build/debian}" && pwd)
again="$out-again"
(umask 0002 && TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 DEB_BUILD_OPTIONS=nocheck \
    "$root/packaging/debian/build-packages.sh" "$again") >/dev/null
differ=0
for deb in "$out"/*.deb; do
    name=$(basename "$deb")
    if ! cmp -s "$deb" "$again/$name"; then
        echo "$name differs between $out and $again:" >&2
        diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$again/$name") >&2 || true
        differ=1
    fi
done
[[ $differ -eq 0 ]] || exit 1
rm -rf "$again"
echo "Debian packages: bit-identical from two directories ($(ls "$out"/*.deb | wc -l) .deb files)"
