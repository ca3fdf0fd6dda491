#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
# The releases that NEWS.md lists are the ones the build carries: the
# project's version is the newest, and the AppStream <releases> and the
# Debian changelog list every release with its date, newest first, and the
# manual page carries the newest's date and version. NEWS.md is
# read here on its own, not by the build's reader, and the changelog by
# Debian's own parser.
#   news-test.sh <source folder> <build folder> <application id>
set -euo pipefail

source_dir=$1
build=$2
id=$3

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

news=$(sed -n 's/^## \([0-9.]*\) (\([0-9-]*\))$/\1 \2/p' "$source_dir/NEWS.md")
[ -n "$news" ] || fail "NEWS.md names no release"
newest=${news%%$'\n'*}
newest=${newest%% *}

project=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$project" = "$newest" ] || fail "the project's version is $project, NEWS.md's newest $newest"

appstream=$(grep -o '<release version="[^"]*" date="[^"]*"' \
    "$build/packaging/$id.metainfo.xml" | sed 's/.*version="\([^"]*\)" date="\([^"]*\)"/\1 \2/')
[ "$appstream" = "$news" ] ||
    fail "AppStream releases differ from NEWS.md:"$'\n'"$appstream"$'\n'"NEWS.md:"$'\n'"$news"

changelog=$(mktemp)
trap 'rm -f "$changelog"' EXIT
gzip -dc "$build/packaging/doc/changelog.gz" >"$changelog"
entries=$(dpkg-parsechangelog -l "$changelog" --format rfc822 --all)
debian=$(sed -n 's/^Version: //p' <<<"$entries")
[ "$debian" = "$(cut -d' ' -f1 <<<"$news")" ] ||
    fail "the Debian changelog's versions differ from NEWS.md:"$'\n'"$debian"
dates=$(sed -n 's/^Timestamp: //p' <<<"$entries" | while read -r stamp; do
    date -u -d "@$stamp" +%F
done)
[ "$dates" = "$(cut -d' ' -f2 <<<"$news")" ] ||
    fail "the Debian changelog's dates differ from NEWS.md:"$'\n'"$dates"
# The manual page's date and version are the newest release's.
th=$(zcat "$build/packaging/doc/corvane-dutch-patch.1.gz" | grep -m1 '^\.TH ')
newest_date=${news%%$'\n'*}
newest_date=${newest_date#* }
[ "$th" = ".TH CORVANE-DUTCH-PATCH 1 $newest_date \"Corvane 2000 Dutch Language Patch $newest\"" ] ||
    fail "the manual page's heading is not of $newest: $th"
echo "NEWS.md, the project, AppStream, the Debian changelog and the manual page agree: $(wc -l <<<"$news") releases, newest $newest"
