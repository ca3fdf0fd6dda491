// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The per-user lock that lets only one copy of the program at a time pass
// the start-up guard and run.
#pragma once

#include "ui/qt/PrivateLock.h"

#include <QString>

namespace corvane {

// Copies started at the same moment would each look for the other's window
// before it exists. The first to take this lock holds it while it runs, so a
// copy that finds it taken (HeldByAnother) knows another copy runs or is
// starting. Where it is Unavailable, the window lookup alone decides.
class StartLock : public PrivateLock {
public:
    // Tries to take the lock at LockPath(), without waiting.
    StartLock() : PrivateLock(LockPath()) {}

    // Among the files of this user's running copies (UserRuntimePath).
    static QString LockPath();
};

} // namespace corvane
