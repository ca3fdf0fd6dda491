// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The memory an update takes, whatever the size of the file, and the check
// that it is there before the file is read.
#pragma once

#include <cstdint>
#include <stdexcept>

namespace corvane {

// The most an update holds at a time beyond the program itself: the pieces
// of the file it searches, copies and compares (kContentPiece each, a few
// at once), and a few megabytes for the rest of the update and the window
// that reports it. The file is read where it is, never held whole.
inline constexpr std::uint64_t kUpdateMemory = std::uint64_t{20} << 20;

// This process may take less memory than an update needs.
class MemoryShortage : public std::runtime_error {
public:
    MemoryShortage(std::uint64_t needed, std::uint64_t available);
};

// Throws MemoryShortage when AvailableMemory() is less than kUpdateMemory:
// memory that the kernel promises but cannot give when it is filled brings
// its out-of-memory killer, which may end this or any other program of the
// user.
void RequireUpdateMemory();

} // namespace corvane
