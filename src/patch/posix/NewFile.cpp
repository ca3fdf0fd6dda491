// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The new content: made beside the program file, unnamed where the file
// system allows it, given what the old file has, and filled from it.
#include "patch/UpdateFailure.h"
#include "patch/posix/PosixFileLayer.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane::posix {

NewFile::~NewFile() {
    if (!name_.empty()) {
        // (void): one that cannot be removed is a leftover, which the
        // next update in this folder removes.
        (void)::unlinkat(folder_, name_.c_str(), 0);
    }
}

int NewFile::Name() {
    if (!name_.empty()) {
        return 0;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName();
        int linked = ::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) { // no /proc: needs CAP_DAC_READ_SEARCH
            linked = ::linkat(fd_.get(), "", folder_, name.c_str(), AT_EMPTY_PATH);
        }
        if (linked == 0) {
            name_ = std::move(name);
            return 0;
        }
        if (errno != EEXIST) {
            return errno;
        }
    }
    return EEXIST;
}

int NewFile::Open() {
    fd_.reset(::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (fd_) {
        // (void): nobody else can hold a lock on a file made this moment
        // and without a name.
        (void)::flock(fd_.get(), LOCK_EX | LOCK_NB);
        return 0;
    }
    const int tmpfileError = errno;
    if (tmpfileError != EOPNOTSUPP && tmpfileError != EISDIR && tmpfileError != EINVAL &&
        tmpfileError != ENOENT) {
        return tmpfileError;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryName();
        UniqueFd fd(::openat(folder_, name.c_str(),
                             O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno != EEXIST) {
                return errno;
            }
            continue;
        }
        // Another update's cleanup may have taken the file before it
        // was locked; then it is made again.
        struct stat status {};
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &status) == 0 &&
            NameIsFile(folder_, name, status)) {
            fd_ = std::move(fd);
            name_ = std::move(name);
            return 0;
        }
    }
    return EEXIST;
}

int WriteChanges(int fd, const FileContent& content, std::span<const ChangedSpan> changes) {
    for (const ChangedSpan& change : changes) {
        if (const int error =
                WriteAll(fd, content.Read(change.offset, change.length), change.offset)) {
            return error;
        }
    }
    return 0;
}

namespace {

// The new file gets the old one's content, shared with it where the file
// system can (FICLONE), else copied inside the kernel (copy_file_range),
// else a piece at a time through this program; then the changed spans. 0,
// or the errno that stopped it. Whether the old file kept its length
// meanwhile is for the caller to check.
int FillNewFile(int newFd, int oldFd, const FileContent& content,
                std::span<const ChangedSpan> changes) {
    const std::uint64_t size = content.size();
    // Any refusal of the clone (not supported here, another file system,
    // ...) leaves a copy to do.
    if (::ioctl(newFd, FICLONE, oldFd) == 0) {
        struct stat cloned {};
        if (::fstat(newFd, &cloned) == 0 && static_cast<std::uint64_t>(cloned.st_size) == size) {
            return WriteChanges(newFd, content, changes);
        }
        // Another program changed the file's length since it was read.
        if (::ftruncate(newFd, 0) != 0) {
            return errno;
        }
    }
    std::uint64_t copied = 0;
    loff_t from = 0;
    while (copied < size) {
        const ssize_t count = RetryOnInterrupt(
            [&] { return ::copy_file_range(oldFd, &from, newFd, nullptr, size - copied, 0); });
        if (count < 0) {
            if (errno == ENOSPC || errno == EDQUOT || errno == EIO) {
                return errno;
            }
            break; // not supported here: copied through this program
        }
        if (count == 0) {
            break; // the file became shorter meanwhile: its read says so
        }
        copied += static_cast<std::uint64_t>(count);
    }
    if (copied < size) {
        std::vector<char> piece(
            static_cast<std::size_t>(std::min<std::uint64_t>(kContentPiece, size - copied)));
        while (copied < size) {
            const auto count =
                static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), size - copied));
            const std::span<char> bytes(piece.data(), count);
            content.Read(bytes, copied);
            if (const int error = WriteAll(newFd, bytes, copied)) {
                return error;
            }
            copied += count;
        }
    }
    return WriteChanges(newFd, content, changes);
}

// Whether the folder lets names be added but none removed or replaced
// (chattr +a or +i): a new file linked there could be neither swapped in nor
// removed again.
bool FolderKeepsEveryName(int folder) {
    struct statx status {};
    return ::statx(folder, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &status) == 0 &&
           (status.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
}

} // namespace

// Makes the new content in newFile, beside the file (oldFd, described by
// status, in folder): a file with the old one's owner, group, ACL, labels,
// other attributes and mode (all but setuid and setgid), holding content.
// 0, or the errno (kAnotherOwner, kAttributesNotKept, with the reason in
// notKept) of the step failedStep that stopped it; InPlaceHelps() says
// whether the file itself may be written instead.
int MakeNewFile(NewFile& newFile, int folder, int oldFd, const struct stat& status,
                const FileContent& content, std::span<const ChangedSpan> changes,
                UpdateStep& failedStep, std::string& notKept) {
    // Decided before a new file is linked there, as it could never be
    // removed again.
    failedStep = UpdateStep::Swap;
    if (FolderKeepsEveryName(folder)) {
        return EPERM;
    }
    failedStep = UpdateStep::Create;
    if (const int error = newFile.Open()) {
        return error;
    }
    if (const int error = GiveOwnerAndGroup(newFile.fd(), status)) {
        return error;
    }
    failedStep = UpdateStep::Write;
    if (const int error = FillNewFile(newFile.fd(), oldFd, content, changes)) {
        return error;
    }
    failedStep = UpdateStep::Create;
    notKept = CopyAttributes(oldFd, newFile.fd(), status.st_mode & 07777 & ~(S_ISUID | S_ISGID));
    return notKept.empty() ? 0 : kAttributesNotKept;
}

} // namespace corvane::posix
