// Where the files of this user's running copies lie (UserRuntimePath.h).
#include "ui/qt/UserRuntimePath.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

namespace corvane {

QString UserRuntimePath(const QString& name) {
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty()) {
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
