#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# DEBFULLNAME and DEBEMAIL name the packager, as for Debian's own tools.
# Builds the three Debian packages from the release build, in OUTDIR
# (default build/debian):
#   libhash2-1     the shared library
#   libhash2-dev   headers, the static library, the shared library's link,
#                  the CMake package (both kinds) and hash2.pc
#   wordhash       the tool and its man page
# Each is made from the CMake install component of the same name, built
# with Debian's hardening flags, stripped, with the licence as its copyright
# file, and checked with lintian when it is installed.
#   packaging/debian/build-packages.sh [OUTDIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mkdir -p "${1:-$root/build/debian}" && cd "${1:-$root/build/debian}" && pwd)
work="$out/work"
rm -rf "$work" "$out"/*.deb
mkdir -p "$work"

version=$(sed -n 's/^#define HASH2_VERSION_\(MAJOR\|MINOR\|PATCH\) \([0-9]*\)$/\2/p' \
    "$root/include/hash2/hash2.h" | paste -sd.)
major=${version%%.*}
arch=$(dpkg --print-architecture)
multiarch=$(gcc -print-multiarch)
# The packager, as Debian's tools take it from the environment.
maintainer="${DEBFULLNAME:-hash2 packagers} <${DEBEMAIL:-packagers@hash2.example.org}>"
revision=1

# The release build as Debian builds packages: its optimisation, plus the
# distribution's hardening flags.
hardening_c="-D_FORTIFY_SOURCE=2 -fstack-protector-strong -fstack-clash-protection -fcf-protection"
hardening_ld="-Wl,-z,relro -Wl,-z,now"
for kind in shared static; do
    shared=$([[ $kind == shared ]] && echo ON || echo OFF)
    tool=$([[ $kind == shared ]] && echo ON || echo OFF)
    cmake --no-warn-unused-cli -S "$root" -B "$work/build-$kind" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DBUILD_SHARED_LIBS=$shared -DHASH2_BUILD_TOOL=$tool -DHASH2_BUILD_TESTS=OFF \
        -DHASH2_INSTALL=ON -DCMAKE_INSTALL_PREFIX=/usr \
        -DCMAKE_INSTALL_LIBDIR="lib/$multiarch" \
        "-DCMAKE_C_FLAGS=$hardening_c" "-DCMAKE_CXX_FLAGS=$hardening_c" \
        "-DCMAKE_SHARED_LINKER_FLAGS=$hardening_ld" "-DCMAKE_EXE_LINKER_FLAGS=$hardening_ld -pie" \
        >/dev/null
    cmake --build "$work/build-$kind" >/dev/null
done

# stage PACKAGE BUILD COMPONENT: installs one component of one build into
# the package's tree.
stage() {
    DESTDIR="$work/$1" cmake --install "$work/$2" --component "$3" >/dev/null
}
stage "libhash2-$major" build-shared Library
stage libhash2-dev build-shared Development
stage libhash2-dev build-static Development
stage wordhash build-shared Tool

# The files as Debian's policy has them: objects stripped of debugging
# information, libraries not executable, manual pages compressed.
find "$work" -path "$work/build-*" -prune -o -type f -name '*.so.*' -print |
    xargs -r sh -c 'strip --strip-unneeded --remove-section=.comment --remove-section=.note "$@" && chmod 0644 "$@"' _
find "$work" -path "$work/build-*" -prune -o -type f -name '*.a' -print |
    xargs -r strip --strip-debug --enable-deterministic-archives --remove-section=.comment
strip --remove-section=.comment --remove-section=.note "$work/wordhash/usr/bin/wordhash"
gzip -9n "$work/wordhash/usr/share/man/man1/wordhash.1"

# The lowest C library version the objects need, as dpkg-shlibdeps would
# give it from their versioned symbols.
libc_depends() {
    local need
    need=$(objdump -T "$@" | grep -o 'GLIBC_[0-9.]*' | sed 's/GLIBC_//' | sort -V | tail -1)
    echo "libc6 (>= $need)"
}

date=$(date -R -d "@$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)")
# control PACKAGE SECTION DEPENDS SUMMARY DESCRIPTION...: the package's
# control file, copyright, changelog and md5sums.
control() {
    local package=$1 section=$2 depends=$3 summary=$4
    shift 4
    local tree="$work/$package" doc="$work/$package/usr/share/doc/$package"
    mkdir -p "$tree/DEBIAN" "$doc"
    install -m 0644 "$root/packaging/debian/copyright" "$doc/copyright"
    printf '%s (%s-%s) unstable; urgency=medium\n\n  * Built from the hash2 source tree.\n\n -- %s  %s\n' \
        "$package" "$version" "$revision" "$maintainer" "$date" | gzip -9n >"$doc/changelog.Debian.gz"
    {
        echo "Package: $package"
        echo "Source: hash2"
        echo "Version: $version-$revision"
        echo "Architecture: $arch"
        [[ $package == libhash2-* && $package != *-dev ]] && echo "Multi-Arch: same"
        [[ $package == libhash2-dev ]] && echo "Multi-Arch: same"
        echo "Maintainer: $maintainer"
        echo "Installed-Size: $(du -sk --exclude=DEBIAN "$tree" | cut -f1)"
        echo "Depends: $depends"
        echo "Section: $section"
        echo "Priority: optional"
        echo "Description: $summary"
        for line in "$@"; do echo " $line"; done
    } >"$tree/DEBIAN/control"
    (cd "$tree" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
        xargs -0 md5sum >DEBIAN/md5sums)
    chmod 0644 "$tree/DEBIAN/control" "$tree/DEBIAN/md5sums"
}

lib="libhash2-$major"
soname="libhash2.so.$major"
# The shared library's dependency information for the packages that link it,
# and the trigger that refreshes the linker's cache.
mkdir -p "$work/$lib/DEBIAN"
echo "libhash2 $major $lib (>= $version)" >"$work/$lib/DEBIAN/shlibs"
echo "activate-noawait ldconfig" >"$work/$lib/DEBIAN/triggers"
chmod 0644 "$work/$lib/DEBIAN/shlibs" "$work/$lib/DEBIAN/triggers"

description=(
    "hash2 is a fast non-cryptographic hash: 64-bit and 128-bit one-shot"
    "functions and a streaming context, the same values on every host."
)
control "$lib" libs "$(libc_depends "$work/$lib/usr/lib/$multiarch/$soname")" \
    "64-bit and 128-bit non-cryptographic hash library" "${description[@]}" \
    "." "This package holds the shared library, which needs only the C library."
control libhash2-dev libdevel "$lib (= $version-$revision)" \
    "64-bit and 128-bit non-cryptographic hash library (development files)" "${description[@]}" \
    "." "This package holds the C and C++ headers, the static library, and the" \
    "CMake package and pkg-config file for both kinds of library."
control wordhash utils "$(libc_depends "$work/wordhash/usr/bin/wordhash")" \
    "prints the 64-bit hash of one ASCII word" \
    "wordhash prints the 64-bit hash2 hash, seed 0, of its only argument or" \
    "of all of standard input, less trailing white space, as sixteen" \
    "hexadecimal digits. The hash core is linked in: the tool needs only" \
    "the C library."

for package in "$lib" libhash2-dev wordhash; do
    dpkg-deb --root-owner-group -Zxz --build "$work/$package" \
        "$out/${package}_$version-${revision}_$arch.deb" >/dev/null
done
if command -v lintian >/dev/null; then
    lintian --fail-on error "$out"/*.deb
fi
ls "$out"/*.deb
