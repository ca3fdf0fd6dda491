// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The program file's content as the update sees it: read where it is, a
// piece at a time, never held whole.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// How much of a file's content a step of the update holds at a time: the
// search (with the few bytes it keeps of the piece before), a copy made
// through the program, the comparison of a leftover copy.
inline constexpr std::size_t kContentPiece = std::size_t{1} << 20;

// Fills bytes with the bytes from offset on. Throws where it cannot (the
// file layer's reader throws UpdateFailure for the read of the file).
using ReadExactlyAt = std::function<void(std::span<char> bytes, std::uint64_t offset)>;

// A file's content of a fixed length, read on demand, with some spans taken
// as other bytes: a row's Dutch text where the update writes it, or its
// English text where an interrupted update is undone. Those spans are all
// it holds; copies share the reader.
class FileContent {
public:
    FileContent(std::uint64_t size, ReadExactlyAt read);
    // Bytes held elsewhere, which must outlive the content and its copies.
    static FileContent InMemory(std::span<const char> bytes);

    std::uint64_t size() const { return size_; }
    // bytes.size() bytes from offset on, with what was overlaid there; the
    // span must lie within size().
    void Read(std::span<char> bytes, std::uint64_t offset) const;
    // The same read into a new string.
    std::string Read(std::uint64_t offset, std::size_t length) const;
    // From now on, bytes stand at offset; a later overlay wins over an
    // earlier one where they meet.
    void Overlay(std::uint64_t offset, std::string_view bytes);

private:
    struct Overlaid {
        std::uint64_t offset;
        std::string bytes;
    };
    std::uint64_t size_;
    ReadExactlyAt read_;
    std::vector<Overlaid> overlaid_;
};

} // namespace corvane
