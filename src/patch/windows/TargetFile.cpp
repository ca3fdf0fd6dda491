// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The program file on Windows: opened once with others allowed only to read,
// the new content made beside it in the same folder with everything the
// file has, and renamed over the name once the name is checked to still be
// the file that was read; or, where no new file can be made, the changed
// bytes written into the file itself.
//
// This file holds the TargetFile members, and in Replace the choice between
// swapping in a new file and updating in place; each step has its own file
// beside it (NewFile, Attributes, Swap, InPlace, Leftovers; what they share
// is in WindowsFileLayer.h).
#include "patch/TargetFile.h"

#include "patch/FileLayer.h"
#include "patch/UpdateFailure.h"
#include "patch/windows/UniqueHandle.h"
#include "patch/windows/Utf16.h"
#include "patch/windows/WindowsFileLayer.h"

#include <algorithm>
#include <cstdint>
#include <windows.h>
// After windows.h, which it needs.
#include <winternl.h>

namespace corvane {

using namespace windows; // the steps of this file layer

struct TargetFile::Handles {
    std::string path;    // as the user gave it, for reports
    std::wstring typed;  // that path as Win32 opens it, "\\?\" in front
    UniqueHandle file;   // the file that was opened: read, others may only read
    std::wstring name;   // where it really is: \\?\ and the final path, links resolved
    std::wstring folder; // the folder of that name
    ReadFileFacts facts; // its identity and attributes, as it was opened
};

namespace {

bool StartsWith(std::wstring_view text, std::wstring_view start) {
    return text.substr(0, start.size()) == start;
}

// The path as Win32 opens it without the length limit of 260 characters:
// absolute, "\\?\" in front. None for a path that names a device, a pipe or
// anything else outside the drives and network shares ("NUL", "CON",
// "\\.\pipe\..."): those are not files, and opening one may act on it or wait.
std::optional<std::wstring> LongPathOf(const std::wstring& path) {
    if (StartsWith(path, L"\\\\?\\")) {
        const std::wstring_view rest = std::wstring_view(path).substr(4);
        const bool drive = rest.size() >= 3 && rest[1] == L':' && rest[2] == L'\\';
        const bool share = StartsWith(rest, L"UNC\\");
        return drive || share ? std::optional(path) : std::nullopt;
    }
    const DWORD needed = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return std::nullopt;
    }
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) {
        return std::nullopt;
    }
    full.resize(length);
    if (StartsWith(full, L"\\\\.\\") || StartsWith(full, L"\\\\?\\")) {
        return std::nullopt; // a device: "NUL" and "C:\folder\CON" end up here too
    }
    if (StartsWith(full, L"\\\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') {
        return L"\\\\?\\" + full;
    }
    return std::nullopt;
}

// Where the file that handle is open on really is, as a "\\?\" path.
std::optional<std::wstring> FinalPathOf(HANDLE file) {
    // The longest path Win32 knows, so that one call does.
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetFinalPathNameByHandleW(
        file, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (length == 0 || length >= path.size()) {
        return std::nullopt;
    }
    path.resize(length);
    return path;
}

// Whether file lies on a file system of no size: under Wine, the kernel's
// views of its state (Z:\proc, Z:\sys), whose files report sizes that are
// not their content. No volume that holds real files has no room at all.
bool OnAFileSystemOfNoSize(HANDLE file) {
    FILE_FS_SIZE_INFORMATION size{};
    IO_STATUS_BLOCK status{};
    return ::NtQueryVolumeInformationFile(file, &status, &size, sizeof size,
                                          FileFsSizeInformation) >= 0 &&
           size.TotalAllocationUnits.QuadPart == 0;
}

// Fails with kReplacedReason unless the path as typed (links followed)
// still leads to the file that was read. Only looks: what it leads to is
// opened for its attributes, never read or written.
void RequirePathStillLeadsToFile(const std::string& path, const std::wstring& typed,
                                 const FileIdentity& read, UpdateStep step) {
    const UniqueHandle now(::CreateFileW(
        typed.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!now || IdentityOf(now.get()) != read) {
        Fail(path, step, kNameTaken);
    }
}

// The two ways an update can take, and giving up.
enum class UpdateWay {
    SwapInNewFile, // the new content made beside the file, then renamed over it
    WriteInPlace,  // the changed bytes written into the file itself
    GiveUp,        // neither: the update fails as the new file failed
};

// Which way the update takes, given why the new file could not be made
// (ERROR_SUCCESS: it was made, with all the file has).
UpdateWay ChooseWay(DWORD notMade) {
    switch (notMade) {
    case ERROR_SUCCESS:
        // The name holds the old file or the new one, whenever the power
        // goes: the way taken whenever the new file could be made.
        return UpdateWay::SwapInNewFile;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        // The folder takes no new file.
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        // The disk has no room for a second copy.
    case kSecurityNotKept:
        // A new file would have another owner or other access (the owner
        // of a user's file may be set only by an administrator), and so
        // change who may use the program.
        //
        // The file itself keeps all it has.
        return UpdateWay::WriteInPlace;
    default:
        // Any other error (of the disk, of the system): the update fails
        // with it, and the file is as it was.
        return UpdateWay::GiveUp;
    }
}

} // namespace

TargetFile::TargetFile(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
TargetFile::TargetFile(TargetFile&&) noexcept = default;
TargetFile& TargetFile::operator=(TargetFile&&) noexcept = default;
TargetFile::~TargetFile() = default;

const std::string& TargetFile::path() const {
    return handles_->path;
}

std::optional<TargetFile> TargetFile::OpenPath(const std::string& path) {
    const std::optional<std::wstring> widePath = ToUtf16(path);
    if (!widePath) {
        return std::nullopt;
    }
    std::optional<std::wstring> longPath = LongPathOf(*widePath);
    if (!longPath) {
        return std::nullopt;
    }
    auto handles = std::make_unique<Handles>();
    handles->path = path;
    // Others may read the file while it is updated, but neither write,
    // rename nor delete it. Without FILE_FLAG_BACKUP_SEMANTICS a folder does
    // not open.
    handles->file.reset(::CreateFileW(longPath->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    // Every way the open can fail, a file in use by a program that writes it
    // included, is an invalid path: the window waits for the user to close
    // that program and try again.
    if (!handles->file || ::GetFileType(handles->file.get()) != FILE_TYPE_DISK ||
        OnAFileSystemOfNoSize(handles->file.get())) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handles->file.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    handles->facts.identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh,
                               information.nFileIndexLow};
    handles->facts.attributes = information.dwFileAttributes;
    handles->facts.created = information.ftCreationTime;

    // Links resolved, so that the new file is made beside the real file and a
    // link stays a link. Where the system cannot say (Wine, for paths longer
    // than 260 characters), the path as opened; the identity check before
    // the swap holds either way.
    handles->name = FinalPathOf(handles->file.get()).value_or(*longPath);
    handles->folder = handles->name.substr(0, handles->name.rfind(L'\\'));
    handles->typed = std::move(*longPath);
    return TargetFile(std::move(handles));
}

ReadCount TargetFile::ReadSomeAt(std::span<char> bytes, std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const auto count = static_cast<DWORD>(std::min(bytes.size(), kMostPerCall));
    DWORD moved = 0;
    if (::ReadFile(handles_->file.get(), bytes.data(), count, &moved, &at)) {
        return {static_cast<std::size_t>(moved), ERROR_SUCCESS};
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_HANDLE_EOF ? ReadCount{0, ERROR_SUCCESS} : ReadCount{0, error};
}

SystemError TargetFile::LengthNow(std::uint64_t& length) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handles_->file.get(), &size)) {
        return ::GetLastError();
    }
    length = static_cast<std::uint64_t>(size.QuadPart);
    return ERROR_SUCCESS;
}

void TargetFile::RemoveLeftoverCopies(const FileContent& content, const PatchTable& widenedTable) {
    RemoveLeftovers(handles_->folder, handles_->facts.identity, content, widenedTable);
}

std::optional<std::string> TargetFile::ReadInPlaceRecord() {
    return std::nullopt; // none is kept (InPlace.cpp)
}

void TargetFile::DropInPlaceRecord() {}

void TargetFile::PrepareCopy(const FileContent&) {
    // The copy goes through this program's memory (NewFile.cpp): beside the
    // search it would only slow it down. Replace makes it.
}

void TargetFile::Replace(const FileContent& content, std::span<const ChangedSpan> changes) {
    Handles& handles = *handles_;
    const std::string& path = handles.path;

    // The new content, made beside the file, with what the file has.
    std::optional<NewFile> newFile(std::in_place, handles.folder);
    UpdateStep failedStep = UpdateStep::Create;
    std::string notKept;
    const DWORD notMade = MakeNewFile(*newFile, handles.file.get(), handles.facts, handles.name,
                                      content, failedStep, notKept);
    if (notMade == ERROR_SUCCESS) {
        // Others may only read the file while it is open, but its length is
        // checked as on Linux: the copy must be of the whole file.
        RequireLength(content.size());
    }
    const UpdateWay way = ChooseWay(notMade);

    // Whichever way it takes, only where the typed path still leads.
    RequirePathStillLeadsToFile(path, handles.typed, handles.facts.identity,
                                way == UpdateWay::SwapInNewFile ? UpdateStep::Swap
                                                                : UpdateStep::WriteInPlace);
    if (way == UpdateWay::SwapInNewFile) {
        // A file open anywhere, also here, cannot be replaced.
        handles.file.reset();
        SwapInNewFile(*newFile, path, handles.name, handles.facts);
        return;
    }
    newFile.reset();
    if (way == UpdateWay::WriteInPlace &&
        WriteInPlace(handles.file, handles.name, handles.facts.identity, content, changes, path)) {
        return;
    }
    // Neither way is open: the update fails with why the new file could not
    // be made.
    if (notMade == kSecurityNotKept) {
        throw UpdateFailure(path, UpdateStep::Create, notKept);
    }
    Fail(path, failedStep, notMade);
}

} // namespace corvane
