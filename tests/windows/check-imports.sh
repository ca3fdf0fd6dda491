#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
# Compares the import table of a Windows program with the list of the
# imports allowed. A call that the list does not hold fails the check: a call
# that Windows 7 SP1 lacks stops the program from starting there at all, and
# so does a file header that asks for a newer Windows (subsystem version).
#   check-imports.sh <mingw objdump> <program.exe> <allowed imports list>
set -euo pipefail
objdump="$1" program="$2" allowed="$3"

# One line per import: "<dll, lower case> <function>"; an import by ordinal
# has no name and is listed as "#<ordinal>".
imports() {
    "$objdump" -p "$program" | awk '
        /^\tDLL Name: / { dll = tolower($3); next }
        dll != "" && /^$/ { dll = ""; next }
        dll != "" && $1 ~ /^[0-9a-f]+$/ && NF >= 3 { print dll, $3; next }
        dll != "" && $1 ~ /^[0-9a-f]+$/ && NF == 2 { print dll, "#" $2 }
    ' | sort -u
}

listed() {
    grep -v -e '^#' -e '^[[:space:]]*$' "$allowed" | awk '{ print tolower($1), $2 }' | sort -u
}

# Windows 7 is version 6.1: its loader refuses a program whose header asks
# for a later one.
subsystem=$("$objdump" -p "$program" |
    awk '/^MajorSubsystemVersion/ { major = $2 } /^MinorSubsystemVersion/ { minor = $2 }
         END { print major * 1000 + minor }')
if [ "$subsystem" -gt 6001 ]; then
    echo "$(basename "$program") asks for Windows $((subsystem / 1000)).$((subsystem % 1000)) or later" >&2
    exit 1
fi

found=$(imports)
if [ -z "$found" ]; then
    echo "no imports read from $program" >&2
    exit 1
fi
echo "$(wc -l <<<"$found") imports of $(basename "$program")"
unchecked=$(comm -23 <(echo "$found") <(listed))
if [ -n "$unchecked" ]; then
    echo "Imports that are not on the list $allowed:" >&2
    echo "$unchecked" >&2
    echo "Check each against Microsoft's documentation: one present in Windows 7 SP1 or" >&2
    echo "older may be added to the list; a newer one must be looked up at run time." >&2
    exit 1
fi
echo "every import is on the list"
