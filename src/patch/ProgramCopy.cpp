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
// is English or Dutch both in the program's piece and in the candidate's
// (both start at pieceStart and hold every byte a span around `at` can
// reach); the one that reaches furthest. 0 when there is none.
std::uint64_t EndOfSpanAround(std::uint64_t at, std::span<const char> piece,
                              std::uint64_t pieceStart, std::span<const char> programPiece,
                              const PatchTable& widenedTable) {
    std::uint64_t end = 0;
    for (const PatchEntry& entry : widenedTable) {
        const std::size_t length = entry.SearchText.size();
        if (length == 0) {
            continue;
        }
        for (std::uint64_t from = at - std::min<std::uint64_t>(at, length - 1); from <= at;
             ++from) {
            const auto inPiece = static_cast<std::size_t>(from - pieceStart);
            if (from >= pieceStart && IsEnglishOrDutchAt(entry, programPiece, inPiece) &&
                IsEnglishOrDutchAt(entry, piece, inPiece)) {
                end = std::max<std::uint64_t>(end, from + length);
            }
        }
    }
    return end;
}

} // namespace

bool IsCopyOfProgram(std::uint64_t candidateSize, const ReadBytesAt& readCandidate,
                     const FileContent& program, const PatchTable& widenedTable,
                     std::size_t pieceSize) {
    if (candidateSize > program.size()) {
        return false;
    }
    const std::uint64_t size = candidateSize;
    pieceSize = std::max<std::size_t>(pieceSize, 1);
    // Each piece is read with this much of its neighbours on either side, so
    // that a span across its edges is seen whole; the program's bytes are
    // read alike.
    const std::size_t margin = LongestText(widenedTable);
    std::vector<char> buffer;
    std::vector<char> programBuffer;
    for (std::uint64_t start = 0; start < size;) {
        const std::uint64_t end = start + std::min<std::uint64_t>(pieceSize, size - start);
        const std::uint64_t pieceStart = start - std::min<std::uint64_t>(start, margin);
        const std::uint64_t pieceEnd = end + std::min<std::uint64_t>(size - end, margin);
        buffer.resize(static_cast<std::size_t>(pieceEnd - pieceStart));
        if (!readCandidate(buffer, pieceStart)) {
            return false;
        }
        programBuffer.resize(buffer.size());
        program.Read(programBuffer, pieceStart);
        const std::span<const char> piece(buffer);
        const std::span<const char> programPiece(programBuffer);
        const auto first = static_cast<std::size_t>(start - pieceStart);
        const auto count = static_cast<std::size_t>(end - start);
        if (std::memcmp(piece.data() + first, programPiece.data() + first, count) != 0) {
            for (std::uint64_t at = start; at < end;) {
                const auto inPiece = static_cast<std::size_t>(at - pieceStart);
                if (piece[inPiece] == programPiece[inPiece]) {
                    ++at;
                    continue;
                }
                const std::uint64_t spanEnd =
                    EndOfSpanAround(at, piece, pieceStart, programPiece, widenedTable);
                if (spanEnd == 0) {
                    return false;
                }
                at = spanEnd;
            }
        }
        start = end;
    }
    return true;
}

} // namespace corvane
