// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The clean-up of copies that killed updates left beside the program file.
#include "patch/ProgramCopy.h"
#include "patch/posix/PosixFileLayer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::posix {

namespace {

// What a copy that an update of this user left looks like from outside: a
// regular file (no link, no FIFO, no device) of this user with no other
// name, and not the program file itself.
bool MayBeOwnLeftover(const struct stat& status, const struct stat& program) {
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1 &&
           !SameFile(status, program);
}

} // namespace

// Removes what killed updates of the program file (program, whose content
// is content) left in folder: files of the temporary pattern that look like
// one of its copies from outside, that no running update holds (a running
// update holds a lock on its new file, and on the old one while it swaps
// them) and whose content is provably a copy of the program's. Each is
// looked at before it is opened for reading, as another user may have put
// anything under such a name. Only where a file system cannot make unnamed
// files, or in the moment of the swap, can an update leave such a file.
void RemoveLeftovers(int folder, const struct stat& program, const FileContent& content,
                     const PatchTable& widenedTable) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return; // a folder that may not be listed keeps its leftovers
    }
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        (void)::close(listing); // only read from: nothing to lose
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsTemporaryName(entry->d_name)) {
            continue;
        }
        const UniqueFd located(::openat(folder, entry->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat found {};
        if (!located || ::fstat(located.get(), &found) != 0 || !MayBeOwnLeftover(found, program)) {
            continue;
        }
        UniqueFd leftover;
        struct stat status {};
        if (Reopen(located.get(), O_RDONLY, leftover) != 0 ||
            ::fstat(leftover.get(), &status) != 0 || !SameFile(status, found) ||
            !MayBeOwnLeftover(status, program) || ::flock(leftover.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        const int fd = leftover.get();
        const auto readAt = [fd](std::span<char> bytes, std::uint64_t at) {
            return ReadAllAt(fd, bytes, at);
        };
        if (IsCopyOfProgram(static_cast<std::uint64_t>(status.st_size), readAt, content,
                            widenedTable) &&
            NameIsFile(folder, entry->d_name, status)) {
            // (void): one that cannot be removed is tried again next time.
            (void)::unlinkat(folder, entry->d_name, 0);
        }
    }
    (void)::closedir(entries); // only read from: nothing to lose
}

} // namespace corvane::posix
