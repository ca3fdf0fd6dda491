// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Where the files of this user's running copies lie (UserRuntimePath.h).
#include "ui/qt/UserRuntimePath.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

// Whether folder is a folder (not a link to one) of the effective user that
// no one else may write: `su` without `-` leaves the runtime folder of the
// user who called it, where root's files would be left to that user.
bool IsOwnPrivateFolder(const QByteArray& folder) {
    struct stat status {};
    return ::lstat(folder.constData(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

} // namespace

QString UserRuntimePath(const QString& name) {
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty() && IsOwnPrivateFolder(runtimeDir)) {
        return QFile::decodeName(runtimeDir) + QLatin1Char('/') + name;
    }
    // The effective user id: it owns the files this process makes and is the
    // one the kernel checks when they are opened, so the name agrees with the
    // owner that PrivateLock and the endpoint probe demand. Under sudo both
    // ids are root's; where they differ (a set-user-id start), a copy never
    // meets the files of the user who started it under another id.
    return QDir::tempPath() + QStringLiteral("/uid%1-").arg(::geteuid()) + name;
}

} // namespace corvane
