// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The file's content read where it is, with its overlaid spans (FileContent.h).
#include "FileContent.h"

#include <algorithm>
#include <utility>

namespace corvane {

FileContent::FileContent(std::uint64_t size, ReadExactlyAt read)
    : size_(size), read_(std::move(read)) {}

FileContent FileContent::InMemory(std::span<const char> bytes) {
    // Nothing here checks the range, so the caller must keep offset plus length within the span.
    return FileContent(bytes.size(), [bytes](std::span<char> into, std::uint64_t offset) {
        std::ranges::copy(bytes.subspan(static_cast<std::size_t>(offset), into.size()),
                          into.begin());
    });
}

void FileContent::Read(std::span<char> bytes, std::uint64_t offset) const {
    if (bytes.empty()) {
        return;
    }
    // The whole range is read first, even where overlays cover it, so that they can then be laid
    // on top.
    read_(bytes, offset);
    const std::uint64_t end = offset + bytes.size();
    // Goes in the order of the Overlay calls; sorting the list would change which bytes win.
    for (const Overlaid& overlaid : overlaid_) {
        // A read of 10 bytes at 100 meets an overlay of 4 at 98 in 100 to 102: its last two bytes
        // land at the front.
        const std::uint64_t from = std::max(offset, overlaid.offset);
        const std::uint64_t to = std::min(end, overlaid.offset + overlaid.bytes.size());
        if (from < to) {
            std::copy_n(overlaid.bytes.begin() +
                            static_cast<std::ptrdiff_t>(from - overlaid.offset),
                        to - from, bytes.begin() + static_cast<std::ptrdiff_t>(from - offset));
        }
    }
}

std::string FileContent::Read(std::uint64_t offset, std::size_t length) const {
    std::string bytes(length, '\0');
    Read(bytes, offset);
    return bytes;
}

void FileContent::Overlay(std::uint64_t offset, std::string_view bytes) {
    // Keeps its own copy of the bytes, in this object's list alone.
    overlaid_.push_back({offset, std::string(bytes)});
}

} // namespace corvane
