#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
# tools/reproduce must see an input that changed between its two builds: the
# second build is dated a day later (SOURCE_DATE_EPOCH). The zip's entries
# carry that date and the program does not, so the check must end with
# status 1, call the zip "differs" and the program "same".
#   reproduce-sees-change-test.sh <source folder>
set -uo pipefail
root=$1

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null) || {
    echo "skipped: $root is not a git clone" >&2
    exit 77
}
# tools/reproduce keeps builds that differ: here in a folder of the test's own.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch" # the second build may run as another user
output=$(TMPDIR=$scratch "$root/tools/reproduce" --windows-x64-only \
    --second SOURCE_DATE_EPOCH=$((epoch + 86400)))
status=$?
echo "$output"
[ "$status" -ne 77 ] || exit 77
[ "$status" -eq 1 ] || fail "tools/reproduce ended with status $status, not 1"
grep -Eq '^corvane-dutch-patch-[0-9.]+-windows-x64\.zip +differs$' <<<"$output" ||
    fail "the zip is not reported as differing"
grep -Eq '^corvane-dutch-patch-[0-9.]+-windows-x64\.exe +same$' <<<"$output" ||
    fail "the program, which carries no date, is not reported as the same"
echo "the changed date was seen in the zip only"
