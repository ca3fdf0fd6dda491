// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The comparison of a candidate with the program file, piece by piece.
#include "ProgramCopy.h"

#include "ByteReplace.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace corvane {
namespace {

std::size_t LongestText(const PatchTable& widenedTable) {
    std::size_t longest = 0;
    for (const PatchEntry& entry : widenedTable) {
        longest = std::max(longest, entry.SearchText.size());
    }
    return longest;
}

// Where a span that holds the byte at `at` ends, for the span of a row that
// is English or Dutch both in program and in the candidate's piece (which
// starts at pieceStart and holds every byte a span around `at` can reach);
// the one that reaches furthest. 0 when there is none.
std::size_t EndOfSpanAround(std::size_t at, std::span<const char> piece, std::size_t pieceStart,
                            std::span<const char> program, const PatchTable& widenedTable) {
    std::size_t end = 0;
    for (const PatchEntry& entry : widenedTable) {
        const std::size_t length = entry.SearchText.size();
        if (length == 0) {
            continue;
        }
        for (std::size_t from = at - std::min(at, length - 1); from <= at; ++from) {
            if (from >= pieceStart && IsEnglishOrDutchAt(entry, program, from) &&
                IsEnglishOrDutchAt(entry, piece, from - pieceStart)) {
                end = std::max(end, from + length);
            }
        }
    }
    return end;
}

} // namespace

bool IsCopyOfProgram(std::uint64_t candidateSize, const ReadBytesAt& readCandidate,
                     std::span<const char> program, const PatchTable& widenedTable,
                     std::size_t pieceSize) {
    if (candidateSize > program.size()) {
        return false;
    }
    const auto size = static_cast<std::size_t>(candidateSize);
    pieceSize = std::max<std::size_t>(pieceSize, 1);
    // Each piece is read with this much of its neighbours on either side, so
    // that a span across its edges is seen whole.
    const std::size_t margin = LongestText(widenedTable);
    std::vector<char> buffer;
    for (std::size_t start = 0; start < size; start += std::min(pieceSize, size - start)) {
        const std::size_t end = start + std::min(pieceSize, size - start);
        const std::size_t pieceStart = start - std::min(start, margin);
        const std::size_t pieceEnd = end + std::min(size - end, margin);
        buffer.resize(pieceEnd - pieceStart);
        if (!readCandidate(buffer, pieceStart)) {
            return false;
        }
        const std::span<const char> piece(buffer);
        const char* const ours = piece.data() + (start - pieceStart);
        if (std::memcmp(ours, program.data() + start, end - start) == 0) {
            continue;
        }
        for (std::size_t at = start; at < end;) {
            if (piece[at - pieceStart] == program[at]) {
                ++at;
                continue;
            }
            const std::size_t spanEnd =
                EndOfSpanAround(at, piece, pieceStart, program, widenedTable);
            if (spanEnd == 0) {
                return false;
            }
            at = spanEnd;
        }
    }
    return true;
}

} // namespace corvane
