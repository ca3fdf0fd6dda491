// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The search for the texts and their replacement in the file's bytes, in memory.
#include "ByteReplace.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace corvane {

namespace {

// How often a byte turns up in a program file, from rare (1) to most common:
// zero bytes fill the gaps and every second byte of UTF-16 text, blanks pad
// the texts, lower-case letters make up most of their words.
int Commonness(char byte) {
    if (byte == '\0') {
        return 4;
    }
    if (byte == ' ') {
        return 3;
    }
    return byte >= 'a' && byte <= 'z' ? 2 : 1;
}

// The position in needle of the byte that the search looks for first: the
// rarest, so that candidates are few and far between.
std::size_t AnchorOf(std::string_view needle) {
    std::size_t anchor = 0;
    for (std::size_t i = 1; i < needle.size(); ++i) {
        if (Commonness(needle[i]) < Commonness(needle[anchor])) {
            anchor = i;
        }
    }
    return anchor;
}

} // namespace

// memchr runs close to memory bandwidth; each byte it stops at is checked for
// a whole match. A skip table would do worse here: the texts consist mostly of
// blanks and zero bytes, as does much of a program file.
std::optional<std::size_t> FindFirst(std::span<const char> haystack, std::string_view needle) {
    if (needle.empty() || needle.size() > haystack.size()) {
        return std::nullopt;
    }
    const std::size_t anchor = AnchorOf(needle);
    const char* const first = haystack.data();
    // The anchor of a match that starts at the last possible position.
    const char* const end = first + haystack.size() - needle.size() + anchor + 1;
    for (const char* candidate = first + anchor; candidate < end; ++candidate) {
        candidate = static_cast<const char*>(
            std::memchr(candidate, needle[anchor], static_cast<std::size_t>(end - candidate)));
        if (candidate == nullptr) {
            break;
        }
        const char* const start = candidate - anchor;
        if (std::memcmp(start, needle.data(), needle.size()) == 0) {
            return static_cast<std::size_t>(start - first);
        }
    }
    return std::nullopt;
}

std::optional<std::vector<ChangedSpan>> ReplaceFirstOccurrences(const PatchTable& widenedTable,
                                                                std::span<char> bytes) {
    struct Overwritten {
        std::size_t position;
        std::string original;
    };
    std::vector<Overwritten> undo;

    for (const PatchEntry& entry : widenedTable) {
        const auto match = FindFirst(bytes, entry.SearchText);
        if (!match) {
            for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
                std::ranges::copy(it->original, bytes.begin() + it->position);
            }
            return std::nullopt;
        }
        const std::size_t count = std::min(
            {entry.SearchText.size(), entry.ReplacementText.size(), bytes.size() - *match});
        auto span = bytes.subspan(*match, count);
        undo.push_back({*match, std::string(span.begin(), span.end())});
        std::copy_n(entry.ReplacementText.begin(), count, span.begin());
    }
    std::vector<ChangedSpan> changes;
    for (const Overwritten& overwritten : undo) {
        changes.push_back({overwritten.position, overwritten.original.size()});
    }
    return changes;
}

bool IsEnglishOrDutchAt(const PatchEntry& entry, std::span<const char> bytes, std::size_t at) {
    const std::size_t length = std::min(entry.SearchText.size(), entry.ReplacementText.size());
    if (length == 0 || at > bytes.size() || bytes.size() - at < length) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const char byte = bytes[at + i];
        if (byte != entry.SearchText[i] && byte != entry.ReplacementText[i]) {
            return false;
        }
    }
    return true;
}

namespace {

// How many candidates a search for byte may stop at, roughly, in a program
// file: Commonness() as a weight.
int Weight(char byte) {
    return 1 << (2 * (Commonness(byte) - 1));
}

// The first position where IsEnglishOrDutchAt holds. Every such position
// holds, at one index of the text, its English or its Dutch byte: the index
// where those two are rarest. The search runs memchr for each of the two and
// checks, in file order, only where one of them stands.
std::optional<std::size_t> FindFirstEnglishOrDutch(const PatchEntry& entry,
                                                   std::span<const char> bytes) {
    const std::string_view english = entry.SearchText;
    const std::string_view dutch = entry.ReplacementText;
    const std::size_t length = std::min(english.size(), dutch.size());
    if (length == 0 || length > bytes.size()) {
        return std::nullopt;
    }
    const auto cost = [&](std::size_t i) {
        return Weight(english[i]) + (english[i] == dutch[i] ? 0 : Weight(dutch[i]));
    };
    std::size_t anchor = 0;
    for (std::size_t i = 1; i < length; ++i) {
        if (cost(i) < cost(anchor)) {
            anchor = i;
        }
    }
    // The anchor of a position that starts at the last possible place.
    const char* const end = bytes.data() + (bytes.size() - length) + anchor + 1;
    const auto next = [end](const char* from, char byte) {
        const void* found = std::memchr(from, byte, static_cast<std::size_t>(end - from));
        return found == nullptr ? end : static_cast<const char*>(found);
    };
    const char* first = bytes.data() + anchor;
    const char* nextEnglish = next(first, english[anchor]);
    const char* nextDutch = english[anchor] == dutch[anchor] ? end : next(first, dutch[anchor]);
    while (nextEnglish != end || nextDutch != end) {
        const char* const candidate = std::min(nextEnglish, nextDutch);
        const auto at = static_cast<std::size_t>(candidate - first);
        if (IsEnglishOrDutchAt(entry, bytes, at)) {
            return at;
        }
        if (candidate == nextEnglish) {
            nextEnglish = next(candidate + 1, english[anchor]);
        }
        if (candidate == nextDutch) {
            nextDutch = next(candidate + 1, dutch[anchor]);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::vector<ChangedSpan>> FinishHalfUpdate(const PatchTable& widenedTable,
                                                         std::span<char> bytes) {
    struct Unfinished {
        std::size_t position;
        std::string_view dutch;
    };
    std::vector<Unfinished> unfinished;
    for (const PatchEntry& entry : widenedTable) {
        const auto position = FindFirstEnglishOrDutch(entry, bytes);
        if (!position) {
            return std::nullopt;
        }
        const std::string_view dutch = entry.ReplacementText;
        if (std::string_view(bytes.data() + *position, dutch.size()) != dutch) {
            unfinished.push_back({*position, dutch});
        }
    }
    if (unfinished.empty()) {
        return std::nullopt; // already updated
    }
    std::vector<ChangedSpan> changes;
    for (const Unfinished& row : unfinished) {
        std::ranges::copy(row.dutch, bytes.begin() + static_cast<std::ptrdiff_t>(row.position));
        changes.push_back({row.position, row.dutch.size()});
    }
    return changes;
}

} // namespace corvane
