#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
# Builds the Debian package as ./dev package does, from a tree built with
# Debian's own flags (dpkg-buildflags: fortified, hardened), and checks it as
# Debian would: lintian, pedantic, reports no tag at all, the package carries NEWS.md's newest version, and
# its documentation folder holds the copyright file and the changelog.
#   lintian-test.sh <source folder> <build folder>
# The tree is <build folder>/Testing/debian-flags-tree, kept between runs so
# that a run after the first builds only what changed.
set -euo pipefail

source=$1
build=$2
tree="$build/Testing/debian-flags-tree"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [ ! -f "$tree/CMakeCache.txt" ]; then
    # The flags of ./dev's release tree, which builds the package that
    # ./dev package ships.
    "$source/tools/with-debian-flags" cmake -S "$source" -B "$tree" -G Ninja \
        -DCMAKE_BUILD_TYPE=Release -DCORVANE_WARNINGS_AS_ERRORS=ON >"$scratch/configure.log" ||
        fail "configuring $tree failed: $(cat "$scratch/configure.log")"
fi
cmake --build "$tree" >"$scratch/build.log" || fail "building $tree failed: $(tail -50 "$scratch/build.log")"

# CPack gives the members the permissions that the umask leaves.
(umask 022 && cpack --config "$tree/CPackConfig.cmake" -G DEB -B "$scratch" >"$scratch/cpack.log") ||
    fail "cpack failed: $(cat "$scratch/cpack.log")"
debs=("$scratch"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$tree/CMakeCache.txt")
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
members=$(dpkg-deb -c "$deb")
for file in copyright changelog.gz; do
    grep -q " \./usr/share/doc/corvane-dutch-patch/$file$" <<<"$members" ||
        fail "the package has no /usr/share/doc/corvane-dutch-patch/$file"
done

# The package's Homepage is the project's address, as AppStream gives it.
homepage=$(sed -n 's:^ *<url type="homepage">\(.*\)</url>$:\1:p' "$tree/packaging/org.corvane.DutchPatch.metainfo.xml")
[ -n "$homepage" ] && [ "$(dpkg-deb -f "$deb" Homepage)" = "$homepage" ] ||
    fail "the package's Homepage is not AppStream's homepage \"$homepage\""

# --fail-on needs lintian 2.105 or later (Debian 12 has 2.116).
status=0
# -L '>=pedantic' shows every tag from pedantic up (--pedantic after --info
# shows fewer).
lintian --fail-on error,warning -L '>=pedantic' "$deb" >"$scratch/lintian.log" || status=$?
cat "$scratch/lintian.log"
[ "$status" -eq 0 ] || fail "lintian found errors or warnings (above)"
! grep -E '^[EWIP]: [^ ]+: hardening-' "$scratch/lintian.log" ||
    fail "lintian finds the program not hardened (above)"
# No tag at all, down to pedantic. The one override (packaging/lintian-overrides)
# names a misspelling that lintian reads in machine code; a compiler that
# lays the code out otherwise leaves it unused, which is no fault.
! grep -E '^[EWIP]: ' "$scratch/lintian.log" |
    grep -vE '^I: [^ ]+: unused-override spelling-error-in-binary userA ' ||
    fail "lintian has tags to report (above)"
echo "lintian --pedantic: $(basename "$deb") has no tag"
