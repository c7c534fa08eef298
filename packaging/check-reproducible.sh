#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the release of HEAD again and compares it with the one in OUTDIR
# (made by scripts/release): from a clone at another path, under umask 0027,
# another time zone and translated messages (C.UTF-8 with LANGUAGE=fr: the
# tools speak French without a generated locale), without the checks and
# tests (scripts/release --artefacts-only, DEB_BUILD_OPTIONS=nocheck). Fails
# unless every published file but the .buildinfo and .changes, which record
# the build's environment, has the same checksum.
#   packaging/check-reproducible.sh OUTDIR
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(cd "$1" && pwd)
again=$(mktemp -d /tmp/hash2-again.XXXXXX)
trap 'rm -rf "$again"' EXIT

commit=$(git -C "$root" rev-parse HEAD)
(umask 0027 && git clone -q --no-checkout "$root" "$again/another-clone" &&
    git -C "$again/another-clone" checkout -q --detach "$commit" &&
    TZ=Pacific/Kiritimati LC_ALL=C.UTF-8 LANGUAGE=fr \
        "$again/another-clone/scripts/release" --artefacts-only "$again/dist") >"$again/release.log" 2>&1 || {
    tail -30 "$again/release.log" >&2
    echo "the second release failed" >&2
    exit 1
}

published() { grep -v -E ' (.*\.buildinfo|.*\.changes)$' "$1/SHA256SUMS"; }
if ! differ=$(diff <(published "$out") <(published "$again/dist")); then
    echo "the release differs when made from $again/another-clone (umask 0027, TZ=Pacific/Kiritimati, LANGUAGE=fr):" >&2
    echo "$differ" >&2
    trap - EXIT
    echo "(both kept: $out and $again/dist)" >&2
    exit 1
fi
echo "release: the same checksums from another clone, umask, time zone and locale ($(published "$out" | wc -l) files)"
