// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The small steps that every part of the Windows file layer takes alike.
#include "patch/windows/WindowsFileLayer.h"

#include "patch/FileLayer.h"
#include "patch/windows/Utf16.h"

#include <algorithm>

namespace corvane {

// The system's words for error, without the line break and the full stop
// that FormatMessageW puts at the end: the report adds its own.
std::string SystemReason(SystemError error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring words = length > 0 ? std::wstring(buffer, length) : std::wstring();
    ::LocalFree(buffer);
    while (!words.empty() && (words.back() == L'\r' || words.back() == L'\n' ||
                              words.back() == L' ' || words.back() == L'.')) {
        words.pop_back();
    }
    return words.empty() ? "System error " + std::to_string(error) : ToUtf8(words);
}

namespace windows {

[[noreturn]] void Fail(const std::string& path, UpdateStep step, DWORD error, FileState state) {
    if (error == kNameTaken) {
        throw UpdateFailure(path, step, std::string(kReplacedReason), state);
    }
    throw UpdateFailure(path, step, SystemReason(error), state);
}

std::optional<FileIdentity> IdentityOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information)) {
        return std::nullopt;
    }
    return FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                        information.nFileIndexLow};
}

UniqueHandle OpenNameItself(const std::wstring& name, DWORD access) {
    return UniqueHandle(::CreateFileW(
        name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool NameIsFile(const std::wstring& name, const FileIdentity& identity) {
    const UniqueHandle now = OpenNameItself(name, FILE_READ_ATTRIBUTES);
    return now && IdentityOf(now.get()) == identity;
}

namespace {

// Moves all of bytes at offset with ReadFile or WriteFile, which take at most
// a DWORD of bytes a call and may move fewer; a call that moves none ends it
// with endError.
template <typename Bytes, typename Call>
bool MoveAll(Bytes bytes, std::uint64_t offset, Call call, DWORD endError) {
    while (!bytes.empty()) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        const auto count = static_cast<DWORD>(std::min(bytes.size(), kMostPerCall));
        DWORD moved = 0;
        if (!call(bytes.data(), count, &moved, &at)) {
            return false;
        }
        if (moved == 0) {
            ::SetLastError(endError);
            return false;
        }
        bytes = bytes.subspan(moved);
        offset += moved;
    }
    return true;
}

} // namespace

bool WriteAll(HANDLE file, std::span<const char> bytes, std::uint64_t offset) {
    return MoveAll(
        bytes, offset,
        [file](const char* data, DWORD count, DWORD* moved, OVERLAPPED* at) {
            return ::WriteFile(file, data, count, moved, at);
        },
        ERROR_WRITE_FAULT);
}

bool ReadAt(HANDLE file, std::span<char> bytes, std::uint64_t offset) {
    return MoveAll(
        bytes, offset,
        [file](char* data, DWORD count, DWORD* moved, OVERLAPPED* at) {
            return ::ReadFile(file, data, count, moved, at);
        },
        ERROR_HANDLE_EOF);
}

bool SetAttributes(HANDLE file, DWORD attributes, const FILETIME* created) {
    FILE_BASIC_INFO basic{}; // a time of 0 leaves that time as it is
    if (created != nullptr) {
        basic.CreationTime.LowPart = created->dwLowDateTime;
        basic.CreationTime.HighPart = static_cast<LONG>(created->dwHighDateTime);
    }
    basic.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic) != 0;
}

} // namespace windows
} // namespace corvane
