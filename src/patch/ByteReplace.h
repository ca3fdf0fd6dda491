// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The search of the update: where each English text stands first, in bytes
// held in memory or in a file's content read a piece at a time.
#pragma once

#include "ChangedSpan.h"
#include "FileContent.h"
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

// The spans that ReplaceFirstOccurrences would return for bytes that hold
// content, found without holding content whole: it is read once from its
// start, in pieces of pieceSize bytes (each with the end of the one before,
// so that a text across two is seen), until each row's English text has
// been found or the content ends. Only where an earlier row's Dutch text
// overlaps a later row's first English text (which it may unmake), or makes
// a new one, are the bytes around it read again.
std::optional<std::vector<ChangedSpan>> FindFirstOccurrences(const PatchTable& widenedTable,
                                                             const FileContent& content,
                                                             std::size_t pieceSize = kContentPiece);

// content with each row's Dutch text at its span in changes (one span per
// row, in table order, as ReplaceFirstOccurrences gives them): the updated
// file.
FileContent WithReplacements(FileContent content, const PatchTable& widenedTable,
                             std::span<const ChangedSpan> changes);

// Whether every byte of the entry's (widened) text at position at in bytes
// is the English byte or the Dutch byte at that index: so is the text of a
// row that an update in place wrote, left unwritten, or wrote in part (a
// disk that lost power may have stored some 512-byte sectors of a write and
// not others).
bool IsEnglishOrDutchAt(const PatchEntry& entry, std::span<const char> bytes, std::size_t at);

} // namespace corvane
