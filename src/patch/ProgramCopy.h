// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Whether a file is a copy of the program file that an update made: how the
// clean-up tells what a killed update left from anything else of that name.
#pragma once

#include "FileContent.h"
#include "PatchTable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace corvane {

// Fills bytes with a file's bytes from offset at; false when it cannot.
using ReadBytesAt = std::function<bool(std::span<char> bytes, std::uint64_t at)>;

// How much of a candidate is held in memory at a time.
inline constexpr std::size_t kCopyCheckPiece = std::size_t{1} << 20;

// Whether a file of candidateSize bytes, read through readCandidate, is
// provably a copy of program as an update makes one: no longer than program
// (a copy cut short while it was written is one too), and equal to it byte
// for byte except inside spans where, in both, each byte is English or Dutch
// for one row of widenedTable (IsEnglishOrDutchAt). So a copy made before,
// while or after the texts were written is one, whichever way program has
// them now; anything else is not. Reads both in pieces of pieceSize bytes.
bool IsCopyOfProgram(std::uint64_t candidateSize, const ReadBytesAt& readCandidate,
                     const FileContent& program, const PatchTable& widenedTable,
                     std::size_t pieceSize = kCopyCheckPiece);

} // namespace corvane
