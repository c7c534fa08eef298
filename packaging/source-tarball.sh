#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the release's one source tarball: hash2-VERSION/ holding the files
# of COMMIT alone (git archive: the commit's time on every file, git's modes,
# nothing untracked), debian/ aside (the Debian source package carries it in
# its debian.tar.xz; lintian refuses an upstream tarball whose debian/ is the
# packaging itself), compressed single-threaded so that its bytes depend on
# the commit only. The same file is the release's hash2-VERSION.tar.xz and
# the Debian source package's hash2_VERSION.orig.tar.xz.
#   packaging/source-tarball.sh OUTFILE [COMMIT]   (default HEAD)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
commit=${2:-HEAD}
version=$(git -C "$root" show "$commit:include/hash2/hash2.h" |
    sed -n 's/^#define HASH2_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' | paste -sd.)
git -C "$root" archive --format=tar --prefix="hash2-$version/" "$commit" -- . ':!debian' |
    xz -6 -T1 >"$out"
