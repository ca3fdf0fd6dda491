// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The program file on Windows: opened once with others allowed only to read,
// the new content made beside it in the same folder, and put in its place by
// ReplaceFileW once the name is checked to still be the file that was read.
#include "patch/TargetFile.h"

#include "patch/FileLayer.h"
#include "patch/ProgramCopy.h"
#include "patch/UpdateFailure.h"
#include "patch/windows/UniqueHandle.h"
#include "patch/windows/Utf16.h"

#include <algorithm>
#include <cstdint>
#include <vector>
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

namespace corvane {

namespace {

// A file as the file system knows it, whatever its names.
struct FileIdentity {
    DWORD volumeSerial = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

} // namespace

struct TargetFile::Handles {
    std::string path;    // as the user gave it, for reports
    UniqueHandle file;   // the file that was opened: read, others may only read
    std::wstring name;   // where it really is: \\?\ and the final path, links resolved
    std::wstring folder; // the folder of that name
    FileIdentity identity;
    DWORD attributes = 0; // hidden, system, archive, ... as they were
    FILETIME created{};
};

namespace {

[[noreturn]] void Fail(const std::string& path, UpdateStep step, DWORD error) {
    throw UpdateFailure(path, step, SystemReason(error));
}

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

std::optional<FileIdentity> IdentityOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information)) {
        return std::nullopt;
    }
    return FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                        information.nFileIndexLow};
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

// Whether name now stands for the file with identity, opened without
// following a link, so a link put in its place does not pass.
bool NameIsFile(const std::wstring& name, const FileIdentity& identity) {
    const UniqueHandle now(::CreateFileW(
        name.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
        nullptr));
    return now && IdentityOf(now.get()) == identity;
}

// ReadFile and WriteFile take at most a DWORD of bytes at a time.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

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

bool WriteAll(HANDLE file, std::span<const char> bytes, std::uint64_t offset) {
    return MoveAll(
        bytes, offset,
        [file](const char* data, DWORD count, DWORD* moved, OVERLAPPED* at) {
            return ::WriteFile(file, data, count, moved, at);
        },
        ERROR_WRITE_FAULT);
}

// Reads exactly bytes.size() bytes at offset; ERROR_HANDLE_EOF where the file ends first.
bool ReadAt(HANDLE file, std::span<char> bytes, std::uint64_t offset) {
    return MoveAll(
        bytes, offset,
        [file](char* data, DWORD count, DWORD* moved, OVERLAPPED* at) {
            return ::ReadFile(file, data, count, moved, at);
        },
        ERROR_HANDLE_EOF);
}

// Writes content into file a piece at a time (kContentPiece): the file is
// never held whole. False with the error of the write.
bool CopyContent(HANDLE file, const FileContent& content) {
    std::vector<char> piece(
        static_cast<std::size_t>(std::min<std::uint64_t>(kContentPiece, content.size())));
    for (std::uint64_t copied = 0; copied < content.size();) {
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(piece.size(), content.size() - copied));
        const std::span<char> bytes(piece.data(), count);
        content.Read(bytes, copied);
        if (!WriteAll(file, bytes, copied)) {
            return false;
        }
        copied += count;
    }
    return true;
}

// Gives the new file the attributes and the creation time of the old one,
// which ReplaceFileW does not carry over everywhere. Read-only is left out:
// the new file must still be put in place.
bool CopyAttributes(HANDLE to, DWORD attributes, const FILETIME& created) {
    constexpr DWORD kCopied = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    FILE_BASIC_INFO basic{};
    basic.CreationTime.LowPart = created.dwLowDateTime;
    basic.CreationTime.HighPart = static_cast<LONG>(created.dwHighDateTime);
    basic.FileAttributes =
        (attributes & kCopied) != 0 ? attributes & kCopied : FILE_ATTRIBUTE_NORMAL;
    return ::SetFileInformationByHandle(to, FileBasicInfo, &basic, sizeof basic) != 0;
}

// The errors of making or filling the new file that mean it cannot be made
// here at all: no right to add a file to the folder, or no room for a copy.
bool NoRoomForACopy(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_DISK_FULL ||
           error == ERROR_HANDLE_DISK_FULL || error == ERROR_WRITE_PROTECT;
}

// The new content, made in the folder of the file under a short name of a
// fixed pattern; deleted again through its handle unless it is put in place.
class NewFile {
public:
    explicit NewFile(const std::wstring& folder) {
        for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
            const std::string name = TemporaryName(); // letters and digits only
            name_ = folder + L"\\" + std::wstring(name.begin(), name.end());
            file_.reset(::CreateFileW(name_.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
            error_ = file_ ? ERROR_SUCCESS : ::GetLastError();
            if (error_ != ERROR_FILE_EXISTS && error_ != ERROR_ALREADY_EXISTS) {
                break;
            }
        }
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() {
        if (file_) {
            Discard();
        } else if (closedToReplace_) {
            ::DeleteFileW(name_.c_str());
        }
    }

    // ERROR_SUCCESS when the file was made.
    DWORD error() const { return error_; }
    HANDLE get() const { return file_.get(); }
    const std::wstring& name() const { return name_; }

    // ReplaceFileW opens the new file by its name: ours must be closed.
    void CloseToReplace() {
        file_.reset();
        closedToReplace_ = true;
    }
    // The new file has taken the old one's name.
    void Release() { closedToReplace_ = false; }

    // Drops the file through its handle, whatever its name now stands for.
    void Discard() {
        FILE_DISPOSITION_INFO dispose{};
        dispose.DeleteFile = TRUE;
        if (!::SetFileInformationByHandle(file_.get(), FileDispositionInfo, &dispose,
                                          sizeof dispose)) {
            file_.reset();
            ::DeleteFileW(name_.c_str());
            return;
        }
        file_.reset();
    }

private:
    UniqueHandle file_;
    std::wstring name_;
    DWORD error_ = ERROR_SUCCESS;
    bool closedToReplace_ = false;
};

// The update in place on Windows: the old bytes are read through the handle
// that read the file, which is then closed (it shares no writing, not even
// with ourselves) and replaced by one opened again by the file's name to
// read and write, checked to be on the file that was read: the file's
// content is read through it from then on.
class FileInPlace final : public InPlaceFile {
public:
    FileInPlace(UniqueHandle& file, const std::wstring& name, const FileIdentity& identity)
        : file_(file), name_(name), identity_(identity) {}

    SystemError ReadAt(std::span<char> bytes, std::uint64_t offset) override {
        return corvane::ReadAt(file_.get(), bytes, offset) ? ERROR_SUCCESS : ::GetLastError();
    }

    Opening OpenForWriting() override {
        file_.reset();
        file_.reset(::CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_) {
            return Opening::MayNotWrite;
        }
        if (IdentityOf(file_.get()) != identity_) {
            file_.reset(); // never read nor written
            return Opening::Replaced;
        }
        return Opening::Opened;
    }

    SystemError WriteAt(std::span<const char> bytes, std::uint64_t offset) override {
        return WriteAll(file_.get(), bytes, offset) ? ERROR_SUCCESS : ::GetLastError();
    }

    SystemError Sync() override {
        return ::FlushFileBuffers(file_.get()) ? ERROR_SUCCESS : ::GetLastError();
    }

    // The Windows file layer keeps no record: it would need a named stream,
    // which FAT lacks and which Wine makes a file of its own beside the
    // program ("Corvane.exe:name"). The update in place goes ahead only
    // where a run without a record cannot be misled.
    SystemError KeepRecord(std::string_view) override { return ERROR_NOT_SUPPORTED; }
    void DropRecord() override {}

private:
    UniqueHandle& file_;
    const std::wstring& name_;
    const FileIdentity& identity_;
};

// Writes only the changed spans into the file itself: for a folder that takes
// no new file, or a disk without room for a copy (whyNotACopy says which).
void ReplaceInPlace(const std::string& path, UniqueHandle& readHandle, const std::wstring& name,
                    const FileIdentity& identity, const FileContent& content,
                    std::span<const ChangedSpan> changes, DWORD whyNotACopy) {
    FileInPlace file(readHandle, name, identity);
    if (!UpdateInPlace(file, content, changes, path)) {
        // Neither a copy nor the file itself may be written: the reason for
        // the copy is the one that tells the user what to change.
        Fail(path, UpdateStep::Create, whyNotACopy);
    }
}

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
           status.nNumberOfLinks == 1 && !(identity == program) && OwnedByThisProcess(file);
}

// What FindFirstFileExW lists of the names TemporaryName() gives; each
// found is checked with IsTemporaryName().
const std::wstring kTemporaryPattern =
    std::wstring(kTemporaryPrefix.begin(), kTemporaryPrefix.end()) + L"*";

} // namespace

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
    const std::optional<std::wstring> longPath = LongPathOf(*widePath);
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
    if (!handles->file || ::GetFileType(handles->file.get()) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handles->file.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    handles->identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh,
                         information.nFileIndexLow};
    handles->attributes = information.dwFileAttributes;
    handles->created = information.ftCreationTime;

    // Links resolved, so that the new file is made beside the real file and a
    // link stays a link. Where the system cannot say (Wine, for paths longer
    // than 260 characters), the path as opened; the identity check before
    // the replacement holds either way.
    handles->name = FinalPathOf(handles->file.get()).value_or(*longPath);
    handles->folder = handles->name.substr(0, handles->name.rfind(L'\\'));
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
    const Handles& handles = *handles_;
    WIN32_FIND_DATAW entry{};
    const HANDLE listing =
        ::FindFirstFileExW((handles.folder + L"\\" + kTemporaryPattern).c_str(), FindExInfoBasic,
                           &entry, FindExSearchNameMatch, nullptr, 0);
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
        const UniqueHandle file(::CreateFileW((handles.folder + L"\\" + entry.cFileName).c_str(),
                                              GENERIC_READ | DELETE | READ_CONTROL, 0, nullptr,
                                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                              nullptr));
        BY_HANDLE_FILE_INFORMATION status{};
        if (!file || !::GetFileInformationByHandle(file.get(), &status) ||
            !MayBeOwnLeftover(file.get(), status, handles.identity)) {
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

std::optional<std::string> TargetFile::ReadInPlaceRecord() {
    return std::nullopt; // none is kept (FileInPlace::KeepRecord)
}

void TargetFile::DropInPlaceRecord() {}

void TargetFile::PrepareCopy(const FileContent&) {
    // The copy goes through this program's memory (CopyContent): beside the
    // search it would only slow it down. Replace makes it.
}

void TargetFile::Replace(const FileContent& content, std::span<const ChangedSpan> changes) {
    Handles& handles = *handles_;
    const std::string& path = handles.path;

    NewFile newFile(handles.folder);
    if (newFile.error() != ERROR_SUCCESS) {
        if (NoRoomForACopy(newFile.error())) {
            ReplaceInPlace(path, handles.file, handles.name, handles.identity, content, changes,
                           newFile.error());
            return;
        }
        Fail(path, UpdateStep::Create, newFile.error());
    }
    if (!CopyContent(newFile.get(), content)) {
        const DWORD error = ::GetLastError();
        if (NoRoomForACopy(error)) {
            newFile.Discard();
            ReplaceInPlace(path, handles.file, handles.name, handles.identity, content, changes,
                           error);
            return;
        }
        Fail(path, UpdateStep::Write, error);
    }
    // Others may only read the file while it is open, but its length is
    // checked as on Linux.
    RequireLength(content.size());
    if (!CopyAttributes(newFile.get(), handles.attributes, handles.created)) {
        Fail(path, UpdateStep::Create, ::GetLastError());
    }
    if (!::FlushFileBuffers(newFile.get())) {
        Fail(path, UpdateStep::Sync, ::GetLastError());
    }

    // ReplaceFileW needs the old name free of our handle, which lets nobody
    // rename it; from here the name is checked, then replaced.
    handles.file.reset();
    newFile.CloseToReplace();
    if (!NameIsFile(handles.name, handles.identity)) {
        throw UpdateFailure(path, UpdateStep::Swap, std::string(kReplacedReason));
    }
    // Keeps the old file's ACL, attributes, alternate streams and creation
    // time (a failure to keep them fails the whole step); with no backup
    // name, a failure leaves the old file where it was.
    if (!::ReplaceFileW(handles.name.c_str(), newFile.name().c_str(), nullptr, 0, nullptr,
                        nullptr)) {
        Fail(path, UpdateStep::Swap, ::GetLastError());
    }
    newFile.Release();
}

} // namespace corvane
