// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The swap: the new file takes the program file's name in one rename, so
// that the name holds the old file or the new one at every moment, and the
// rename is flushed to the disk.
#include "patch/FileLayer.h"
#include "patch/windows/WindowsFileLayer.h"

#include <vector>

namespace corvane::windows {

namespace {

// Renames the file open as file to name, over the file that name holds, in
// one step of the file system. name is a "\\?\" path in the folder where
// the file already is: nothing moves to another folder.
bool RenameOver(HANDLE file, const std::wstring& name) {
    const std::size_t nameBytes = name.size() * sizeof(wchar_t);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(nameBytes);
    name.copy(rename->FileName, name.size());
    return ::SetFileInformationByHandle(file, FileRenameInfo, rename,
                                        static_cast<DWORD>(buffer.size())) != 0;
}

// Gives the file named name, if it is still the one with identity, the
// attributes it had (read-only back on after a failed rename). Whether done.
bool PutAttributesBack(const std::wstring& name, const FileIdentity& identity, DWORD attributes) {
    const UniqueHandle file = OpenNameItself(name, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    return file && IdentityOf(file.get()) == identity && SetAttributes(file.get(), attributes);
}

} // namespace

void SwapInNewFile(NewFile& newFile, const std::string& path, const std::wstring& name,
                   const ReadFileFacts& facts) {
    // The new content on the disk before its name is.
    if (!::FlushFileBuffers(newFile.get())) {
        Fail(path, UpdateStep::Sync, ::GetLastError());
    }
    const std::optional<FileIdentity> made = IdentityOf(newFile.get());
    if (!made) {
        Fail(path, UpdateStep::Swap, ::GetLastError());
    }

    // The name must still be the file that was read. A read-only file is
    // not replaced: the attribute comes off just before the rename, and the
    // new file gets it once it holds the name.
    const bool readOnly = (facts.attributes & FILE_ATTRIBUTE_READONLY) != 0;
    {
        const UniqueHandle old =
            OpenNameItself(name, FILE_READ_ATTRIBUTES | (readOnly ? FILE_WRITE_ATTRIBUTES : 0));
        if (!old || IdentityOf(old.get()) != facts.identity) {
            Fail(path, UpdateStep::Swap, kNameTaken);
        }
        if (readOnly && !SetAttributes(old.get(), facts.attributes & ~FILE_ATTRIBUTE_READONLY)) {
            Fail(path, UpdateStep::Swap, ::GetLastError());
        }
    } // closed: a file open anywhere cannot be replaced

    if (!RenameOver(newFile.get(), name)) {
        const DWORD error = ::GetLastError();
        // The name was not changed: it holds the file that was read, or
        // another program's file that took its place meanwhile.
        if (!NameIsFile(name, facts.identity)) {
            Fail(path, UpdateStep::Swap, kNameTaken); // another program's file, untouched
        }
        const bool asItWas = !readOnly || PutAttributesBack(name, facts.identity, facts.attributes);
        Fail(path, UpdateStep::Swap, error,
             asItWas ? FileState::Unchanged : FileState::MayBePartlyChanged);
    }
    newFile.Release();
    // The name holds the new content now; only where another program put a
    // file of its own there in the same moment does it not.
    if (!NameIsFile(name, *made)) {
        Fail(path, UpdateStep::Swap, kNameTaken, FileState::MayBePartlyChanged);
    }
    if (readOnly && !SetAttributes(newFile.get(), facts.attributes)) {
        // The new content is in place, without its read-only attribute.
        Fail(path, UpdateStep::Swap, ::GetLastError(), FileState::MayBePartlyChanged);
    }
    // The rename on the disk: NTFS logs it, and flushing the file commits
    // the log. Only then is the update complete.
    if (!::FlushFileBuffers(newFile.get())) {
        Fail(path, UpdateStep::Sync, ::GetLastError(), FileState::UpdatedButNotSaved);
    }
}

} // namespace corvane::windows
