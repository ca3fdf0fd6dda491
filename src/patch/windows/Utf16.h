// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Conversions between the engine's UTF-8 texts and the UTF-16 of Win32 calls.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// None when text is not valid UTF-8.
std::optional<std::wstring> ToUtf16(std::string_view text);

// Unpaired surrogates become U+FFFD.
std::string ToUtf8(std::wstring_view text);

} // namespace corvane
