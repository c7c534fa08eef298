#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian source package and its binary packages (libhash2-1,
# libhash2-dev, wordhash, postgresql-15-hash2, sqlite3-hash2 and their
# -dbgsym) as a distribution does: the upstream tarball from the tree,
# unpacked beside debian/, then
# dpkg-buildpackage -us -uc, which runs debian/rules with dpkg-buildflags'
# flags and the test suite (DEB_BUILD_OPTIONS=nocheck skips it). Everything
# lands in OUTDIR (default build/debian); lintian then checks it all and
# fails on any warning (packaging/debian/lintian-gate.sh).
#   packaging/debian/build-packages.sh [OUTDIR]
# SOURCE_DATE_EPOCH, when unset, is the last commit's time: the tarball's
# file times and every archive time in the packages come from it, so two
# builds of one commit are bit-identical wherever they run.
# DEBFULLNAME and DEBEMAIL, when set, name the packager in the source
# package's Maintainer field and changelog entry, as for Debian's own tools.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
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

# The upstream tarball: the tracked files as the tree holds them (so that a
# change is packaged before it is committed), debian/ aside, in name order
# with one owner and the epoch's time.
orig="hash2_$version.orig.tar.xz"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | grep -zv '^debian/' |
    tar --create --null --no-recursion --ignore-failed-read --transform="s,^,hash2-$version/," \
        --sort=name --owner=0 --group=0 --numeric-owner --mode=go-w,a+rX \
        --mtime="@$SOURCE_DATE_EPOCH" --format=gnu --files-from=-) |
    xz -6 -T1 >"$out/source/$orig"

tree="$out/source/hash2-$version"
mkdir -p "$tree"
tar -xJf "$out/source/$orig" -C "$out/source"
(cd "$root" && git ls-files -z --cached --others --exclude-standard debian |
    tar --create --null --ignore-failed-read --files-from=-) | tar -x -C "$tree"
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

if [[ " ${DEB_BUILD_OPTIONS:-} " == *" nostrip "* ]]; then
    echo "DEB_BUILD_OPTIONS=nostrip: packages for debugging, which lintian refuses as unstripped; the gate was not run"
else
    "$root/packaging/debian/lintian-gate.sh" "$out"/*.changes
fi
ls "$out"/*.dsc "$out"/*.deb
