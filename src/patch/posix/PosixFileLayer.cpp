// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The small steps that every part of the Linux file layer takes alike.
#include "patch/posix/PosixFileLayer.h"

#include "patch/UpdateFailure.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace corvane::posix {

// How the TargetFile members report an errno, or kNameTaken or kNamesLost,
// of step.
[[noreturn]] void Fail(const std::string& path, UpdateStep step, int error) {
    switch (error) {
    case kNameTaken:
        throw UpdateFailure(path, step, std::string(kReplacedReason));
    case kNamesLost:
        throw UpdateFailure(path, step, std::string(kReplacedReason),
                            FileState::MayBePartlyChanged);
    default:
        throw UpdateFailure(path, step, SystemReason(static_cast<SystemError>(error)));
    }
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether name in folder is (still) the file described by status; a symlink
// put in its place is not.
bool NameIsFile(int folder, const std::string& name, const struct stat& status) {
    struct stat now {};
    return ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, status);
}

// Opens the very file that located (an O_PATH descriptor) stands for, with
// flags, in opened; the path is not looked up again. This is how Linux turns
// a descriptor that can only be looked at into one that reads or writes.
int Reopen(int located, int flags, UniqueFd& opened) {
    const std::string self = "/proc/self/fd/" + std::to_string(located);
    opened.reset(RetryOnInterrupt(
        [&] { return ::open(self.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    return opened ? 0 : errno;
}

// Writes bytes at offset; 0 or the errno of the failed write.
int WriteAll(int fd, std::span<const char> bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t count = RetryOnInterrupt(
            [&] { return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
        if (count < 0) {
            return errno;
        }
        if (count == 0) {
            return EIO;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
        offset += static_cast<std::uint64_t>(count);
    }
    return 0;
}

// Reads exactly bytes.size() bytes at offset; false when it cannot.
bool ReadAllAt(int fd, std::span<char> bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t count = RetryOnInterrupt(
            [&] { return ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
        if (count <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
        offset += static_cast<std::uint64_t>(count);
    }
    return true;
}

} // namespace corvane::posix
