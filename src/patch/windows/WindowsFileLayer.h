// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// What the steps of the Windows file layer share: the file's identity, the
// small steps they all take, the new file, and each step's entry point.
// Internal to src/patch/windows; the engine sees only TargetFile.h.
#pragma once

#include "patch/ChangedSpan.h"
#include "patch/FileContent.h"
#include "patch/PatchTable.h"
#include "patch/UpdateFailure.h"
#include "patch/windows/UniqueHandle.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <windows.h>

namespace corvane::windows {

// A file as the file system knows it, whatever its names.
struct FileIdentity {
    DWORD volumeSerial = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What the file layer knows of the file that was read, from its handle.
struct ReadFileFacts {
    FileIdentity identity;
    DWORD attributes = 0; // read-only, hidden, system, archive, ... as they were
    FILETIME created{};
};

// Where a step returns an error code of its own rather than the system's,
// it is one of these (of the customer range of Win32 codes, bit 29, so
// never one of the system's).

// The name no longer stands for the file that was read; nothing was changed.
inline constexpr DWORD kNameTaken = 0x20000001;
// A new file could not be given exactly the file's owner, group and ACL.
inline constexpr DWORD kSecurityNotKept = 0x20000002;

// How the steps report an error of step: the system's reason, or the file
// layer's own for kNameTaken.
[[noreturn]] void Fail(const std::string& path, UpdateStep step, DWORD error,
                       FileState state = FileState::Unchanged);

std::optional<FileIdentity> IdentityOf(HANDLE file);

// Opens name without following a link (so a link put in its place is not
// the file), with access, letting others do anything meanwhile; invalid
// where it cannot.
UniqueHandle OpenNameItself(const std::wstring& name, DWORD access);

// Whether name now stands for the file with identity.
bool NameIsFile(const std::wstring& name, const FileIdentity& identity);

// ReadFile and WriteFile take at most a DWORD of bytes at a time.
inline constexpr std::size_t kMostPerCall = std::size_t{1} << 30;

// Writes all of bytes at offset; false with GetLastError() set where it cannot.
bool WriteAll(HANDLE file, std::span<const char> bytes, std::uint64_t offset);

// Reads exactly bytes.size() bytes at offset; ERROR_HANDLE_EOF where the file ends first.
bool ReadAt(HANDLE file, std::span<char> bytes, std::uint64_t offset);

// Sets the attributes (and, where not zero, the creation time) of file
// through its handle, leaving its other times as they are.
bool SetAttributes(HANDLE file, DWORD attributes, const FILETIME* created = nullptr);

// --- The new file (NewFile.cpp) ---

// The new content, made in the folder of the file under a short name of the
// temporary pattern, held without sharing (no other program can open it, and
// no other update takes it for a leftover), and removed again through its
// handle unless it takes the file's name.
class NewFile {
public:
    explicit NewFile(const std::wstring& folder);
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    // ERROR_SUCCESS when the file was made.
    DWORD error() const { return error_; }
    HANDLE get() const { return file_.get(); }
    const std::wstring& name() const { return name_; }
    // Removes the file through its handle, whatever name it has now.
    void Discard();
    // The file now holds the program's name: it stays.
    void Release() { released_ = true; }

private:
    UniqueHandle file_;
    std::wstring name_;
    DWORD error_ = ERROR_SUCCESS;
    bool released_ = false;
};

// Makes the new content in newFile, beside the file that was read (readable,
// described by facts, named name): content, the file's owner, group and
// ACL (Attributes.cpp), its named streams, its attributes but read-only,
// and its creation time. ERROR_SUCCESS, or the error (kSecurityNotKept with
// the reason in notKept) of the step failedStep that stopped it.
DWORD MakeNewFile(NewFile& newFile, HANDLE readable, const ReadFileFacts& facts,
                  const std::wstring& name, const FileContent& content, UpdateStep& failedStep,
                  std::string& notKept);

// --- What the new file must have of the old one (Attributes.cpp) ---

// Gives the new file to the owner, the group and the DACL of the file from,
// exactly (each only where to's differs), read back and compared. "" when
// done, else why they could not be kept: always under Wine, which cannot
// keep a file's group nor show the group's rights, so that the update takes
// the way in place there.
std::string CopySecurity(HANDLE from, HANDLE to);

// Lets the swap run under Wine where the new file shows the ACL of the
// file already (as Wine makes it up: the owner's and others' rights), for
// the tests of the swap, in which Wine stands in for Windows. The program
// never calls it.
void SetSwapUnderWine(bool allowed);

// Copies the named streams (alternate data streams) of the file named from
// into the file named toName. ERROR_SUCCESS where it has none, or the file
// system keeps none.
DWORD CopyStreams(const std::wstring& from, const std::wstring& toName);

// --- The swap (Swap.cpp) ---

// Flushes the new file in newFile and puts it in the place of name, the
// file that was read (facts), in one rename; then gives it read-only where
// the file had it and flushes it once more, so that the rename is on the
// disk. Throws UpdateFailure for path, saying what the name holds.
void SwapInNewFile(NewFile& newFile, const std::string& path, const std::wstring& name,
                   const ReadFileFacts& facts);

// --- The update in place (InPlace.cpp) ---

// UpdateInPlace on name, checked to be the file that was read (identity).
// The handle file, through which content reads the file, is replaced by one
// opened again by name to read and write (it shared no writing, not even
// with ourselves), so that content can still be read through it. False,
// with nothing written, when this user may not write the file; a file that
// another program holds throws with the sharing violation.
bool WriteInPlace(UniqueHandle& file, const std::wstring& name, const FileIdentity& identity,
                  const FileContent& content, std::span<const ChangedSpan> changes,
                  const std::string& path);

// --- The clean-up of leftovers (Leftovers.cpp) ---

// Removes what killed updates of the program file (identity program, content
// content) left in folder: files of the temporary pattern, of this process's
// owner, with no other name, that no other program holds open, and whose
// content is provably a copy of the program's.
void RemoveLeftovers(const std::wstring& folder, const FileIdentity& program,
                     const FileContent& content, const PatchTable& widenedTable);

} // namespace corvane::windows
