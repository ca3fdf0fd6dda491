// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The search for the texts: in bytes in memory, and in a file's content read
// a piece at a time.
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

namespace {

// Where each needle first stands in content at or after from, read from
// there in pieces of pieceSize bytes; stops once every needle is found. An
// empty needle is never found.
std::vector<std::optional<std::uint64_t>> FirstOfEach(const FileContent& content,
                                                      std::span<const std::string_view> needles,
                                                      std::uint64_t from, std::size_t pieceSize) {
    std::vector<std::optional<std::uint64_t>> found(needles.size());
    std::size_t longest = 0;
    std::size_t left = 0;
    for (const std::string_view needle : needles) {
        longest = std::max(longest, needle.size());
        left += needle.empty() ? 0 : 1;
    }
    if (left == 0) {
        return found;
    }
    pieceSize = std::max<std::size_t>(pieceSize, 1);
    // What a piece keeps of the one before: all of a text that crosses
    // into it but the byte that lies in it.
    const std::size_t kept = longest - 1;
    std::vector<char> buffer(kept + pieceSize);
    std::uint64_t bufferStart = from; // where buffer's first byte stands in content
    std::size_t held = 0;
    for (std::uint64_t next = from; next < content.size() && left > 0;) {
        if (held > kept) {
            std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(held - kept), kept,
                        buffer.begin());
            bufferStart += held - kept;
            held = kept;
        }
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(pieceSize, content.size() - next));
        content.Read(std::span(buffer).subspan(held, count), next);
        held += count;
        next += count;
        // A text that lies wholly in the bytes kept was looked for in the
        // piece before: what is found here is its first occurrence.
        for (std::size_t i = 0; i < needles.size(); ++i) {
            if (found[i] || needles[i].empty()) {
                continue;
            }
            if (const auto at = FindFirst(std::span(buffer.data(), held), needles[i])) {
                found[i] = bufferStart + *at;
                --left;
            }
        }
    }
    return found;
}

// Whether the text of length bytes at `at` shares a byte with change (a
// change of no bytes shares none).
bool Overlaps(std::uint64_t at, std::size_t length, const ChangedSpan& change) {
    return change.length > 0 && at < change.offset + change.length && change.offset < at + length;
}

// The first position at which needle stands in content that overlaps
// change: there, content is not the file's, so the first pass could not
// know.
std::optional<std::uint64_t> FirstAcross(const FileContent& content, std::string_view needle,
                                         const ChangedSpan& change) {
    if (change.length == 0 || needle.size() > content.size()) {
        return std::nullopt;
    }
    const std::uint64_t first =
        change.offset - std::min<std::uint64_t>(change.offset, needle.size() - 1);
    const std::uint64_t last =
        std::min<std::uint64_t>(change.offset + change.length - 1, content.size() - needle.size());
    if (first > last) {
        return std::nullopt;
    }
    const std::string around =
        content.Read(first, static_cast<std::size_t>(last - first) + needle.size());
    const auto at = FindFirst(around, needle);
    return at ? std::optional(first + *at) : std::nullopt;
}

} // namespace

std::optional<std::vector<ChangedSpan>> FindFirstOccurrences(const PatchTable& widenedTable,
                                                             const FileContent& content,
                                                             std::size_t pieceSize) {
    std::vector<std::string_view> needles;
    for (const PatchEntry& entry : widenedTable) {
        needles.push_back(entry.SearchText);
    }
    // One pass finds each row's first English text in content as it is.
    const auto firsts = FirstOfEach(content, needles, 0, pieceSize);

    // Then each row is searched, as ReplaceFirstOccurrences searches it, in
    // content with the earlier rows' Dutch texts written: it differs from
    // content only within their spans.
    FileContent changed = content;
    std::vector<ChangedSpan> changes;
    for (std::size_t row = 0; row < widenedTable.size(); ++row) {
        const PatchEntry& entry = widenedTable[row];
        const std::string_view needle = needles[row];
        if (needle.empty()) {
            return std::nullopt; // FindFirst finds no empty text
        }
        const std::optional<std::uint64_t> first = firsts[row];
        std::optional<std::uint64_t> at;
        if (first) {
            const bool unmade = std::ranges::any_of(changes, [&](const ChangedSpan& change) {
                return Overlaps(*first, needle.size(), change);
            });
            // An earlier row's text may have unmade it: then the next one
            // that stands.
            at = unmade ? FirstOfEach(changed, std::span(&needle, 1), *first + 1, pieceSize)[0]
                        : first;
        }
        for (const ChangedSpan& change : changes) {
            if (const auto across = FirstAcross(changed, needle, change)) {
                at = at ? std::min(*at, *across) : *across;
            }
        }
        if (!at) {
            return std::nullopt;
        }
        const std::size_t length = std::min(entry.SearchText.size(), entry.ReplacementText.size());
        changes.push_back({*at, length});
        changed.Overlay(*at, std::string_view(entry.ReplacementText).substr(0, length));
    }
    return changes;
}

FileContent WithReplacements(FileContent content, const PatchTable& widenedTable,
                             std::span<const ChangedSpan> changes) {
    for (std::size_t row = 0; row < changes.size() && row < widenedTable.size(); ++row) {
        content.Overlay(
            changes[row].offset,
            std::string_view(widenedTable[row].ReplacementText).substr(0, changes[row].length));
    }
    return content;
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

} // namespace corvane
