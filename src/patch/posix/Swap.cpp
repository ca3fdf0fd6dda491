// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The swap: the new file takes the program file's name, and the folder that
// holds the name is made durable.
#include "patch/UpdateFailure.h"
#include "patch/posix/PosixFileLayer.h"

#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::posix {

namespace {

// Puts the new file in the place of the old name, in the held folder only.
// Where the file system can exchange two names in one step, the two are
// exchanged and then checked: the name must now hold the new file and the
// temporary name the file that was read. If not, another program changed
// one of them meanwhile, and the exchange is undone where the names show
// exactly what it did. 0, or the errno, kNameTaken or kNamesLost.
int SwapIn(int folder, const std::string& name, const struct stat& status, NewFile& newFile) {
    struct stat made {};
    if (::fstat(newFile.fd(), &made) != 0) {
        return errno;
    }
    if (::renameat2(folder, newFile.name().c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
        const bool oldUnderTemporary = NameIsFile(folder, newFile.name(), status);
        const bool newUnderName = NameIsFile(folder, name, made);
        if (oldUnderTemporary && newUnderName) {
            // (void): one that cannot be removed is a leftover, which the
            // next update removes.
            (void)::unlinkat(folder, newFile.name().c_str(), 0);
            newFile.Release();
            return 0;
        }
        const auto exchangeBack = [&] {
            return ::renameat2(folder, newFile.name().c_str(), folder, name.c_str(),
                               RENAME_EXCHANGE) == 0;
        };
        if (newUnderName && exchangeBack() && NameIsFile(folder, newFile.name(), made)) {
            // Another file had taken the name: it gets it back, and the new
            // file is removed under its temporary name.
            return kNameTaken;
        }
        if (oldUnderTemporary && exchangeBack() && NameIsFile(folder, name, status)) {
            // Another file had taken the temporary name, and the new file is
            // under a name of the other program's: the file gets its name
            // back, the other file the temporary name, which stays its.
            newFile.Release();
            return kNameTaken;
        }
        // The names changed in a way that shows no exchange to undo: what
        // each holds now is not known, so neither is touched.
        newFile.Release();
        return kNamesLost;
    }
    // Exchanging needs the name to exist, and not every file system can.
    const int exchangeError = errno;
    if (exchangeError != EINVAL && exchangeError != ENOSYS && exchangeError != EOPNOTSUPP &&
        exchangeError != ENOENT) {
        return exchangeError;
    }
    if (!NameIsFile(folder, name, status)) {
        return kNameTaken;
    }
    if (::renameat(folder, newFile.name().c_str(), folder, name.c_str()) != 0) {
        return errno;
    }
    newFile.Release();
    // Where another file had taken the temporary name, that file holds the
    // name now, and the file that was read has no name to get back.
    return NameIsFile(folder, name, made) ? 0 : kNamesLost;
}

// Syncs the new file in newFile and swaps it in for name in folder, where
// the file that was read (oldFd, described by status) was; setuid and
// setgid the caller gives once the swap is done. 0, or the errno
// (kNameTaken, kNamesLost) of the step failedStep that stopped it.
int PutInPlace(NewFile& newFile, int folder, const std::string& name, int oldFd,
               const struct stat& status, UpdateStep& failedStep) {
    failedStep = UpdateStep::Sync;
    if (::fsync(newFile.fd()) != 0) {
        return errno;
    }
    failedStep = UpdateStep::Swap;
    if (const int error = newFile.Name()) {
        return error;
    }
    // Held while the names are swapped, so that no other update takes the
    // old content under its temporary name for a leftover. (void): only
    // another update's clean-up holds such a lock, and SwapIn checks the
    // names whatever happened to them.
    (void)::flock(oldFd, LOCK_SH | LOCK_NB);
    return SwapIn(folder, name, status, newFile);
}

// Makes the swap itself durable: without this a power cut right after the
// update could bring back the old folder entry, and with it the old
// content. A folder that this user may pass but not read, or whose file
// system syncs no folder, gets its whole file system synced instead, through
// the new file (newFd). 0 or the errno.
int SyncFolder(int folder, int newFd) {
    const UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable) {
        if (::fsync(readable.get()) == 0) {
            return 0;
        }
        if (errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS) {
            return errno;
        }
    }
    return ::syncfs(newFd) == 0 ? 0 : errno;
}

} // namespace

void SwapInNewFile(NewFile& newFile, const std::string& path, int folder, const std::string& name,
                   int oldFd, const struct stat& status) {
    UpdateStep failedStep = UpdateStep::Swap;
    if (const int error = PutInPlace(newFile, folder, name, oldFd, status, failedStep)) {
        Fail(path, failedStep, error);
    }
    // Setuid and setgid only once it holds the name: a copy that is never
    // swapped in must not be a way to run the program with them.
    const mode_t mode = status.st_mode & 07777;
    if ((mode & (S_ISUID | S_ISGID)) != 0 &&
        (::fchmod(newFile.fd(), mode) != 0 || ::fsync(newFile.fd()) != 0)) {
        // The new content is in place, without the bits that let it run.
        throw UpdateFailure(path, UpdateStep::Swap, SystemReason(errno),
                            FileState::MayBePartlyChanged);
    }

    // The swap itself made durable; only then is the update complete.
    if (const int error = SyncFolder(folder, newFile.fd())) {
        throw UpdateFailure(path, UpdateStep::Sync, SystemReason(static_cast<SystemError>(error)),
                            FileState::UpdatedButNotSaved);
    }
}

} // namespace corvane::posix
