// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// A lock in a file of this user's own (PrivateLock.h).
#include "ui/qt/PrivateLock.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace corvane {
namespace {

// Only a regular file of this user that nobody else may open is trusted: in
// the shared temporary folder anyone may have made a file of that name.
bool IsOwnPrivateFile(int fd) {
    struct stat status {};
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == ::geteuid() &&
           (status.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace

PrivateLock::PrivateLock(const QString& path, std::chrono::milliseconds patience) {
    // Never through a symbolic link, never blocking on what is not a file.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return;
    }
    if (!IsOwnPrivateFile(fd)) {
        ::close(fd);
        return;
    }
    // flock has no timeout of its own; a holder keeps it only for moments.
    const auto end = std::chrono::steady_clock::now() + patience;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            ::close(fd);
            return;
        }
        if (std::chrono::steady_clock::now() >= end) {
            state_ = State::HeldByAnother;
            ::close(fd);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    fd_ = fd;
    state_ = State::Held;
}

PrivateLock::~PrivateLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void PrivateLock::KeepUntilExit() {
    fd_ = -1;
}

} // namespace corvane
