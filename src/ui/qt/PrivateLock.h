// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// A lock in a file of this user's own, safe to take in a folder that others may write.
#pragma once

#include <QString>
#include <chrono>

namespace corvane {

// An exclusive flock on the file at a path, taken only when that file is a
// regular file of this user that nobody else may open. What another user laid
// at the path (a link, a FIFO, a file of their own) is neither followed, nor
// waited on, nor changed: the lock is then unavailable.
class PrivateLock {
public:
    enum class State {
        Held,          // this object holds it
        HeldByAnother, // another holder kept it for the whole patience
        Unavailable,   // it cannot be taken here
    };

    // Makes the file when it is missing (mode 0600) and tries to take the
    // lock, for up to patience while another holder has it.
    explicit PrivateLock(const QString& path,
                         std::chrono::milliseconds patience = std::chrono::milliseconds(0));
    // Releases the lock, unless KeepUntilExit() was called.
    ~PrivateLock();
    PrivateLock(const PrivateLock&) = delete;
    PrivateLock& operator=(const PrivateLock&) = delete;

    State state() const { return state_; }

    // Leaves the lock held until the process ends; the system then releases it.
    void KeepUntilExit();

private:
    int fd_ = -1;
    State state_ = State::Unavailable;
};

} // namespace corvane
