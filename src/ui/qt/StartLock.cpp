// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The per-user start lock (StartLock.h).
#include "ui/qt/StartLock.h"

#include "ui/qt/UserRuntimePath.h"

namespace corvane {

QString StartLock::LockPath() {
    return UserRuntimePath(QStringLiteral("corvane-dutch-patch.lock"));
}

} // namespace corvane
