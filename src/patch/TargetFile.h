// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The program file as the engine opens, reads and replaces it; each platform implements it.
#pragma once

#include "ChangedSpan.h"
#include "FileContent.h"
#include "FileLayer.h"
#include "PatchTable.h"

#include <memory>
#include <optional>
#include <span>
#include <string>

namespace corvane {

// The program file of one update: the only place where the engine meets the
// file system. The path is resolved once, when the file is opened; every step
// after that works on what was opened, never on the path again. Each
// platform has its own implementation (posix/, windows/).
class TargetFile {
public:
    // Opens path when it names a regular file that can be read; none when it
    // does not (missing, a folder, a device, a pipe, a pseudo file, ...) or
    // when the open fails in any other way (a file in use by a program that
    // writes it, a name that changed while it was opened). Never blocks on a
    // special file.
    static std::optional<TargetFile> Open(const std::string& path);

    TargetFile(TargetFile&&) noexcept;
    TargetFile& operator=(TargetFile&&) noexcept;
    ~TargetFile();

    // The content as it is now: its length now, and its bytes read where
    // they are, on demand, from the file that was opened; nothing of it is
    // held. Its reads throw UpdateFailure for the read of the file, also
    // where the file ends before that length. Valid while this TargetFile
    // lives where it is.
    FileContent Content();
    // Throws UpdateFailure for the read of the file when its length is no
    // longer size: it grew or became shorter since its content was read.
    void RequireLength(std::uint64_t size);

    // Removes what killed updates of this file left beside it: files of the
    // temporary name (TemporaryName()) that belong to this user, have no
    // other name, are held by no running update and are provably copies of
    // content, the file's content (IsCopyOfProgram). Never the file
    // itself, whatever its name; nothing else is touched. A copy that cannot
    // be removed is left for the next update.
    void RemoveLeftoverCopies(const FileContent& content, const PatchTable& widenedTable);

    // Starts making the new content that Replace puts in place from content
    // (the file's content, nothing overlaid), beside the search of the file,
    // so that the system copies it while the file is searched. Nobody sees
    // it: it has no name (where the file system allows that), and it is
    // dropped unless Replace uses it. What stops it is reported by Replace,
    // so only once a text was found, as before. content's reads go on in
    // another thread meanwhile: this TargetFile stays where it is until it
    // ends. Per platform: the Windows program copies the file through its
    // own memory and does so in Replace.
    void PrepareCopy(const FileContent& content);

    // Puts content (the file's content with the spans in changes overwritten,
    // WithReplacements) in the file's place: the new content is made beside
    // the file (sharing the old one's blocks where the file system can, so
    // that only the changes are written, else copied from it by the system
    // and the changes written over the copy), synced, and swapped in, keeping the file's owner,
    // permissions and other attributes, so the file holds its old or its new
    // content. Where no new file can be made, or it could not be given the
    // file's owner, only the changed spans are written into the file itself
    // and synced: a power cut during those writes may leave the file half
    // updated, which the next run finishes. Throws UpdateFailure, which says
    // whether the file is unchanged (an update in place writes the old bytes
    // back) or may be partly changed (writing them back failed too); nothing
    // is left beside it. When the system does not confirm that a swapped-in
    // file's name is on the disk, it throws with FileState::UpdatedButNotSaved.
    // Refuses, the same way, when the path names another
    // file than the one that was read, and with the reason of a read when
    // the file's length changed while it was copied.
    void Replace(const FileContent& content, std::span<const ChangedSpan> changes);

    // The record that an interrupted update in place left with the file
    // (InPlaceRecord.h), if it carries one.
    std::optional<std::string> ReadInPlaceRecord();
    // Drops that record, where the system lets it.
    void DropInPlaceRecord();

    const std::string& path() const;

private:
    struct Handles; // per platform
    explicit TargetFile(std::unique_ptr<Handles> handles);
    // Open for a path that is not empty and holds no NUL; per platform.
    static std::optional<TargetFile> OpenPath(const std::string& path);
    // One read of the file that was opened, at offset; per platform.
    ReadCount ReadSomeAt(std::span<char> bytes, std::uint64_t offset);
    // The file's length now; 0 or the error. Per platform.
    SystemError LengthNow(std::uint64_t& length);
    std::unique_ptr<Handles> handles_;
};

} // namespace corvane
