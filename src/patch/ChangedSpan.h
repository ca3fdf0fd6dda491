// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// A run of bytes that the update overwrote: what the file layer writes.
#pragma once

#include <cstddef>

namespace corvane {

// A run of bytes that a replacement overwrote.
struct ChangedSpan {
    std::size_t offset;
    std::size_t length;

    friend bool operator==(const ChangedSpan&, const ChangedSpan&) = default;
};

} // namespace corvane
