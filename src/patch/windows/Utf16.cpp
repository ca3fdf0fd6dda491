// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Conversions between the engine's UTF-8 texts and the UTF-16 of Win32 calls.
#include "patch/windows/Utf16.h"

#include <windows.h>

namespace corvane {

// Each conversion calls Win32 twice, first for the length and then to fill a string of that size.
// Ill-formed UTF-8 gives nullopt here, while ToUtf8 has no failure result.
std::optional<std::wstring> ToUtf16(std::string_view text) {
    // Win32 rejects a length of zero, so without this an empty text would count as ill-formed.
    if (text.empty()) {
        return std::wstring();
    }
    const int length = static_cast<int>(text.size());
    const int wideLength =
        ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
    if (wideLength <= 0) {
        return std::nullopt;
    }
    // The length passed excludes a terminator, so none is counted: the two bytes C3 A9 give one
    // wchar_t.
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(),
                          wideLength);
    return wide;
}

std::string ToUtf8(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int narrowLength =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    // A failed size query gives 0, and so an empty string.
    std::string narrow(static_cast<std::size_t>(narrowLength > 0 ? narrowLength : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), narrowLength, nullptr,
                          nullptr);
    return narrow;
}

} // namespace corvane
