// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// A run of bytes that the update overwrote: what the file layer writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

// A run of bytes that a replacement overwrote.
struct ChangedSpan {
    std::uint64_t offset; // in the file, which may be larger than memory
    std::size_t length;

    friend bool operator==(const ChangedSpan&, const ChangedSpan&) = default;
};

} // namespace corvane
