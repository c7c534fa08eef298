#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian source package and its binary packages (libhash2-1,
# libhash2-dev, wordhash, hash2sum, postgresql-15-hash2, sqlite3-hash2 and
# their -dbgsym) as a distribution does, from the
# committed HEAD alone: the upstream tarball (packaging/source-tarball.sh, or
# the one --orig names, which scripts/release passes), unpacked with HEAD's
# debian/ beside it, then dpkg-buildpackage -us -uc, which runs debian/rules
# with dpkg-buildflags' flags and the test suite (DEB_BUILD_OPTIONS=nocheck
# skips it). Everything lands in OUTDIR (default build/debian); lintian then
# checks it all and fails on any warning (packaging/debian/lintian-gate.sh).
#   packaging/debian/build-packages.sh [--orig TARBALL] [--no-lintian] [OUTDIR]
# SOURCE_DATE_EPOCH, when unset, is the last commit's time: every archive
# time in the packages comes from it, and the unpacked files' modes are set
# alike whatever the umask, so two builds of one commit are bit-identical
# wherever they run.
# DEBFULLNAME and DEBEMAIL, when set, name the packager in the source
# package's Maintainer field and changelog entry, as for Debian's own tools.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
given_orig=
lintian=1
while [[ ${1:-} == --* ]]; do
    case $1 in
        --orig) given_orig=$(realpath "$2"); shift ;;
        --no-lintian) lintian=0 ;;
        *) echo "unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
out=$(mkdir -p "${1:-$root/build/debian}" && cd "${1:-$root/build/debian}" && pwd)

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}
version=$(sed -n 's/^#define HASH2_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' \
    "$root/include/hash2/hash2.h" | paste -sd.)
changelog_version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
if [[ ${changelog_version%-*} != "$version" ]]; then
    echo "debian/changelog is at $changelog_version, the header at $version: add an entry (dch -v $version-0~upstream1)" >&2
    exit 1
fi

rm -rf "$out/source"
mkdir -p "$out/source"
rm -f "$out"/*.deb "$out"/*.ddeb "$out"/*.dsc "$out"/*.changes "$out"/*.buildinfo "$out"/*.tar.*

if [[ -n $(git -C "$root" status --porcelain) ]]; then
    echo "the packages are built from HEAD: the tree's uncommitted changes are not in them" >&2
fi
orig="hash2_$version.orig.tar.xz"
if [[ -n $given_orig ]]; then
    cp "$given_orig" "$out/source/$orig"
else
    "$root/packaging/source-tarball.sh" "$out/source/$orig"
fi
tree="$out/source/hash2-$version"
tar -xJf "$out/source/$orig" -C "$out/source"
git -C "$root" archive --format=tar HEAD debian | tar -x -C "$tree"
# dpkg-source packs debian/ with the modes it finds: the same ones whatever
# umask unpacked it.
chmod -R u+rwX,go=rX "$tree"
if [[ -n ${DEBEMAIL:-} ]]; then
    packager="${DEBFULLNAME:-${DEBEMAIL%@*}} <$DEBEMAIL>"
    sed -i "s|^Maintainer: .*|Maintainer: $packager|" "$tree/debian/control"
    sed -i "0,/^ -- /s|^ -- .*>  \(.*\)$| -- $packager  \1|" "$tree/debian/changelog"
fi

(cd "$tree" && dpkg-buildpackage -us -uc -j"${CMAKE_BUILD_PARALLEL_LEVEL:-4}") >"$out/build.log" 2>&1 || {
    tail -50 "$out/build.log" >&2
    echo "dpkg-buildpackage failed: $out/build.log" >&2
    exit 1
}
mv "$out/source"/*.deb "$out/source"/*.dsc "$out/source"/*.changes "$out/source"/*.buildinfo \
    "$out/source"/*.tar.* "$out/"
rm -rf "$out/source"

if [[ $lintian -eq 0 ]]; then
    echo "--no-lintian: the gate was not run"
elif [[ " ${DEB_BUILD_OPTIONS:-} " == *" nostrip "* ]]; then
    echo "DEB_BUILD_OPTIONS=nostrip: packages for debugging, which lintian refuses as unstripped; the gate was not run"
else
    "$root/packaging/debian/lintian-gate.sh" "$out"/*.changes
fi
ls "$out"/*.dsc "$out"/*.deb
