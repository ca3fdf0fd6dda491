// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The program file's bytes, taken only where the memory is there (TargetBytes.h).
#include "TargetBytes.h"

#include "AvailableMemory.h"

#include <cstdio>
#include <string>

namespace corvane {
namespace {

// Beside the file's content, the update and the window that reports it take
// a few megabytes; this keeps room for them.
constexpr std::uint64_t kWorkingMemory = 16u << 20;

std::string SizeWords(std::uint64_t bytes) {
    char words[32];
    if (bytes >= (std::uint64_t{1} << 30)) {
        std::snprintf(words, sizeof words, "%.1f GiB", static_cast<double>(bytes) / (1 << 30));
    } else {
        std::snprintf(words, sizeof words, "%llu MiB",
                      static_cast<unsigned long long>((bytes + (1 << 20) - 1) >> 20));
    }
    return words;
}

} // namespace

MemoryShortage::MemoryShortage(std::uint64_t needed, std::uint64_t available)
    : std::runtime_error("The file is too large for the memory available to this program (it "
                         "needs " +
                         SizeWords(needed) + ", " + SizeWords(available) + " are available)") {}

TargetBytes::TargetBytes(std::size_t size) : size_(size) {
    const std::uint64_t available = AvailableMemory();
    if (size > available || available - size < kWorkingMemory) {
        throw MemoryShortage(size, available);
    }
    data_ = std::make_unique_for_overwrite<char[]>(size);
}

} // namespace corvane
