#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
# Builds the Debian package from the tree, as ./dev package does, into a
# scratch folder, and checks it as Debian would: lintian reports no error and
# no warning, the package carries NEWS.md's newest version, and its
# documentation folder holds the copyright file and the changelog.
#   lintian-test.sh <build folder>
set -euo pipefail

build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# CPack gives the members the permissions that the umask leaves.
(umask 022 && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log") ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
debs=("$scratch"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
members=$(dpkg-deb -c "$deb")
for file in copyright changelog.gz; do
    grep -q " \./usr/share/doc/corvane-dutch-patch/$file$" <<<"$members" ||
        fail "the package has no /usr/share/doc/corvane-dutch-patch/$file"
done

# --fail-on needs lintian 2.105 or later (Debian 12 has 2.116).
lintian --fail-on error,warning --info "$deb" || fail "lintian found errors or warnings (above)"
echo "lintian: $(basename "$deb") has no error and no warning"
