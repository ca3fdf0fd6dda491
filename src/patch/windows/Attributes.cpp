// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// What the new file must have of the program file to change nothing but the
// content: its owner, group and ACL, exactly, and its named streams.
#include "patch/FileLayer.h"
#include "patch/windows/Utf16.h"
#include "patch/windows/WindowsFileLayer.h"

#include <optional>
#include <sddl.h>
#include <vector>

namespace corvane::windows {

namespace {

constexpr SECURITY_INFORMATION kKept =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;

// The security descriptor of file (what parts says), self-relative; none
// where it cannot be read.
std::optional<std::vector<char>> SecurityOf(HANDLE file, SECURITY_INFORMATION parts) {
    DWORD size = 0;
    (void)::GetKernelObjectSecurity(file, parts, nullptr, 0, &size); // asks for the size
    std::vector<char> descriptor(size);
    if (size == 0 || !::GetKernelObjectSecurity(file, parts, descriptor.data(), size, &size)) {
        return std::nullopt;
    }
    return descriptor;
}

// The descriptor in SDDL, with its control flags (protected, inherited).
std::wstring Sddl(std::vector<char>& descriptor, SECURITY_INFORMATION parts) {
    wchar_t* text = nullptr;
    if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                                parts, &text, nullptr)) {
        return L"?";
    }
    std::wstring sddl = text;
    ::LocalFree(text);
    return sddl;
}

// Whether this runs under Wine, which keeps no ACL of a file: it shows one
// made up from the Unix owner and mode, without the file's group and the
// group's rights, and turns an ACL it is given into a mode that gives the
// group the owner's rights. A new file there gets the group of this process
// and group rights that nothing here can see or set, so a file swapped under
// Wine may lose its group and give its group or others more (0644 came out
// 0755, 0604 too).
bool UnderWine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

bool swapUnderWine = false;

constexpr const char* kNotKeptUnderWine =
    "Under Wine, a new file cannot be given the file's group and the group's rights, "
    "which Wine does not show";

// Whether the owner (or the group: part says which) of two descriptors is
// the same.
bool SameSid(std::vector<char>& one, std::vector<char>& other,
             BOOL(WINAPI* part)(PSECURITY_DESCRIPTOR, PSID*, LPBOOL)) {
    PSID first = nullptr;
    PSID second = nullptr;
    BOOL defaulted = FALSE;
    return part(one.data(), &first, &defaulted) && part(other.data(), &second, &defaulted) &&
           first != nullptr && second != nullptr && ::EqualSid(first, second);
}

// Lets this process give a file an owner other than itself (SeRestorePrivilege,
// which an administrator holds but has not enabled) while it lives, and takes
// that right back at the end.
class RestorePrivilege {
public:
    RestorePrivilege() {
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                                &token)) {
            return;
        }
        token_.reset(token);
        TOKEN_PRIVILEGES wanted{};
        wanted.PrivilegeCount = 1;
        wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        DWORD size = sizeof previous_;
        if (::LookupPrivilegeValueW(nullptr, L"SeRestorePrivilege", &wanted.Privileges[0].Luid) &&
            ::AdjustTokenPrivileges(token, FALSE, &wanted, sizeof previous_, &previous_, &size) &&
            ::GetLastError() == ERROR_SUCCESS) {
            adjusted_ = true;
        }
    }
    ~RestorePrivilege() {
        if (adjusted_) {
            (void)::AdjustTokenPrivileges(token_.get(), FALSE, &previous_, 0, nullptr, nullptr);
        }
    }
    RestorePrivilege(const RestorePrivilege&) = delete;
    RestorePrivilege& operator=(const RestorePrivilege&) = delete;

private:
    UniqueHandle token_;
    TOKEN_PRIVILEGES previous_{};
    bool adjusted_ = false;
};

} // namespace

void SetSwapUnderWine(bool allowed) {
    swapUnderWine = allowed;
}

std::string CopySecurity(HANDLE from, HANDLE to) {
    // Under Wine only the update in place keeps everything a file has.
    const bool underWine = UnderWine();
    if (underWine && !swapUnderWine) {
        return kNotKeptUnderWine;
    }
    std::optional<std::vector<char>> wanted = SecurityOf(from, kKept);
    if (!wanted) {
        return "The file's security descriptor cannot be read: " + SystemReason(::GetLastError());
    }
    // Owner and group only where the new file's differ: setting them needs
    // a right (WRITE_OWNER) that a new file does not always give its maker.
    std::optional<std::vector<char>> made = SecurityOf(to, kKept);
    if (made && Sddl(*made, kKept) == Sddl(*wanted, kKept)) {
        // Already the same: nothing to set. (Under Wine, which derives a
        // file's mode from the ACL it is given, giving the group the
        // owner's rights, setting it even so would widen the mode.)
        return "";
    }
    if (underWine) {
        return kNotKeptUnderWine;
    }
    SECURITY_INFORMATION parts = DACL_SECURITY_INFORMATION;
    if (!made || !SameSid(*made, *wanted, ::GetSecurityDescriptorOwner)) {
        parts |= OWNER_SECURITY_INFORMATION;
    }
    if (!made || !SameSid(*made, *wanted, ::GetSecurityDescriptorGroup)) {
        parts |= GROUP_SECURITY_INFORMATION;
    }
    {
        const RestorePrivilege mayGiveAnyOwner;
        if (!::SetKernelObjectSecurity(to, parts, wanted->data())) {
            return "The file's owner and access control list cannot be given to a new file: " +
                   SystemReason(::GetLastError());
        }
    }
    // Read back: a system may take a descriptor and keep another.
    std::optional<std::vector<char>> given = SecurityOf(to, kKept);
    if (!given || Sddl(*given, kKept) != Sddl(*wanted, kKept)) {
        return "The file's owner and access control list cannot be given to a new file "
               "exactly (it has " +
               ToUtf8(Sddl(*wanted, kKept)) + ")";
    }
    return "";
}

DWORD CopyStreams(const std::wstring& from, const std::wstring& toName) {
    WIN32_FIND_STREAM_DATA stream{};
    const HANDLE listing = ::FindFirstStreamW(from.c_str(), FindStreamInfoStandard, &stream, 0);
    if (listing == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // None, or a file system without named streams (FAT).
        return error == ERROR_HANDLE_EOF || error == ERROR_INVALID_PARAMETER ||
                       error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
                       error == ERROR_CALL_NOT_IMPLEMENTED
                   ? ERROR_SUCCESS
                   : error;
    }
    struct Closer {
        HANDLE listing;
        ~Closer() { ::FindClose(listing); }
    } closer{listing};
    do {
        const std::wstring streamName = stream.cStreamName; // ":name:$DATA"
        if (streamName == L"::$DATA") {
            continue; // the content itself
        }
        const UniqueHandle source(::CreateFileW((from + streamName).c_str(), GENERIC_READ,
                                                FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                                nullptr));
        const UniqueHandle target(::CreateFileW((toName + streamName).c_str(), GENERIC_WRITE, 0,
                                                nullptr, CREATE_ALWAYS, 0, nullptr));
        if (!source || !target) {
            return ::GetLastError();
        }
        std::vector<char> bytes(static_cast<std::size_t>(stream.StreamSize.QuadPart));
        if (!ReadAt(source.get(), bytes, 0) || !WriteAll(target.get(), bytes, 0)) {
            return ::GetLastError();
        }
    } while (::FindNextStreamW(listing, &stream));
    return ::GetLastError() == ERROR_HANDLE_EOF ? ERROR_SUCCESS : ::GetLastError();
}

} // namespace corvane::windows
