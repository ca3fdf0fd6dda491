// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The table of texts the patch replaces, and how they are stored in the program file.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// One English text of the program and the Dutch text written in its place.
// Both are 7-bit ASCII and always of the same length.
struct PatchEntry {
    std::string SearchText;
    std::string ReplacementText;
};

// How many rows the table has: the one place of that number, which the rows
// in PatchTable.cpp and the tests are checked against.
inline constexpr std::size_t kPatchRowCount = 4;

// The rows, in the fixed order in which they are searched and replaced.
using PatchTable = std::array<PatchEntry, kPatchRowCount>;

// The rows as plain (not yet widened) texts.
PatchTable BuildPatchTable();

// The form in which the program file stores an ASCII text: every character
// followed by one zero byte (UTF-16LE). The result is twice as long.
std::string WidenText(std::string_view text);

// Replaces every text of the table by its widened form, row 1 to row 4.
void WidenPatchTable(PatchTable& table);

} // namespace corvane
