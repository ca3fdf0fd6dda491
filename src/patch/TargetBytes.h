// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The program file's bytes as the update reads and changes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>

namespace corvane {

// The file's content would need more memory than this process may still
// take. Thrown before any of it is asked for.
class MemoryShortage : public std::runtime_error {
public:
    MemoryShortage(std::uint64_t needed, std::uint64_t available);
};

// The whole content of the program file, held in one buffer that is never
// copied. Its length never changes.
class TargetBytes {
public:
    // Throws MemoryShortage when size bytes, with what the rest of the update
    // needs, are more than AvailableMemory(): memory that the kernel promises
    // but cannot give when it is filled brings its out-of-memory killer,
    // which may end this or any other program of the user.
    explicit TargetBytes(std::size_t size);

    std::span<char> bytes() { return {data_.get(), size_}; }
    std::span<const char> bytes() const { return {data_.get(), size_}; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_;
};

} // namespace corvane
