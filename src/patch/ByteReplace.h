// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The in-memory part of the update: finding each English text and writing its Dutch text over it.
#pragma once

#include "ChangedSpan.h"
#include "PatchTable.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace corvane {

// Position of the first occurrence of needle in haystack, compared byte for
// byte; none for an empty needle or when there is no occurrence.
std::optional<std::size_t> FindFirst(std::span<const char> haystack, std::string_view needle);

// For each row of a widened table, in order, overwrites the first occurrence
// of its SearchText with its ReplacementText; every search starts at the
// first byte and sees what earlier rows changed. Returns the overwritten
// spans in table order. When a row's text is missing the bytes are restored
// as they were and none is returned.
std::optional<std::vector<ChangedSpan>> ReplaceFirstOccurrences(const PatchTable& widenedTable,
                                                                std::span<char> bytes);

// Whether every byte of the entry's (widened) text at position at in bytes
// is the English byte or the Dutch byte at that index: so is the text of a
// row that an update in place wrote, left unwritten, or wrote in part (a
// disk that lost power may have stored some 512-byte sectors of a write and
// not others).
bool IsEnglishOrDutchAt(const PatchEntry& entry, std::span<const char> bytes, std::size_t at);

} // namespace corvane
