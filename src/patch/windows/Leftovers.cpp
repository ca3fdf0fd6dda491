// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The clean-up of what killed updates left beside the program file.
#include "patch/FileLayer.h"
#include "patch/ProgramCopy.h"
#include "patch/windows/Utf16.h"
#include "patch/windows/WindowsFileLayer.h"

#include <aclapi.h>
#include <vector>

namespace corvane::windows {

namespace {

// Whether the owner of file is this process's user, or the owner it gives
// the files it makes (the Administrators group, when elevated).
bool OwnedByThisProcess(HANDLE file) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                          nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool owned = false;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        for (const TOKEN_INFORMATION_CLASS kind : {TokenUser, TokenOwner}) {
            DWORD size = 0;
            (void)::GetTokenInformation(token, kind, nullptr, 0, &size); // asks for the size
            std::vector<char> buffer(size);
            if (size > 0 && ::GetTokenInformation(token, kind, buffer.data(), size, &size)) {
                const PSID sid = kind == TokenUser
                                     ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                     : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
                owned = owned || ::EqualSid(owner, sid);
            }
        }
        ::CloseHandle(token);
    }
    ::LocalFree(descriptor);
    return owned;
}

// What a copy that an update left looks like from outside: a file (no
// folder, no link) with no other name, not the program file itself
// (program), of this process's owner.
bool MayBeOwnLeftover(HANDLE file, const BY_HANDLE_FILE_INFORMATION& status,
                      const FileIdentity& program) {
    const FileIdentity identity{status.dwVolumeSerialNumber, status.nFileIndexHigh,
                                status.nFileIndexLow};
    return (status.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ==
               0 &&
           status.nNumberOfLinks == 1 && identity != program && OwnedByThisProcess(file);
}

// What FindFirstFileExW lists of the names TemporaryName() gives; each
// found is checked with IsTemporaryName().
const std::wstring kTemporaryPattern =
    std::wstring(kTemporaryPrefix.begin(), kTemporaryPrefix.end()) + L"*";

} // namespace

void RemoveLeftovers(const std::wstring& folder, const FileIdentity& program,
                     const FileContent& content, const PatchTable& widenedTable) {
    WIN32_FIND_DATAW entry{};
    const HANDLE listing =
        ::FindFirstFileExW((folder + L"\\" + kTemporaryPattern).c_str(), FindExInfoBasic, &entry,
                           FindExSearchNameMatch, nullptr, 0);
    if (listing == INVALID_HANDLE_VALUE) {
        return; // none, or a folder that may not be listed keeps its leftovers
    }
    struct Closer {
        HANDLE listing;
        ~Closer() { ::FindClose(listing); }
    } closer{listing};
    do {
        if (!IsTemporaryName(ToUtf8(entry.cFileName))) {
            continue;
        }
        // Without sharing: a running update holds its new file so too, and
        // nothing can change this one while it is checked. A link is opened
        // as the link, and then left alone.
        const UniqueHandle file(::CreateFileW(
            (folder + L"\\" + entry.cFileName).c_str(), GENERIC_READ | DELETE | READ_CONTROL, 0,
            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION status{};
        if (!file || !::GetFileInformationByHandle(file.get(), &status) ||
            !MayBeOwnLeftover(file.get(), status, program)) {
            continue;
        }
        const std::uint64_t size =
            (std::uint64_t{status.nFileSizeHigh} << 32) | status.nFileSizeLow;
        const HANDLE readable = file.get();
        const auto readAt = [readable](std::span<char> bytes, std::uint64_t at) {
            return ReadAt(readable, bytes, at);
        };
        if (IsCopyOfProgram(size, readAt, content, widenedTable)) {
            FILE_DISPOSITION_INFO dispose{};
            dispose.DeleteFile = TRUE;
            // (void): one that cannot be removed is tried again next time.
            (void)::SetFileInformationByHandle(file.get(), FileDispositionInfo, &dispose,
                                               sizeof dispose);
        }
    } while (::FindNextFileW(listing, &entry));
}

} // namespace corvane::windows
