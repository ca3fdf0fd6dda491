// The per-user start lock (StartLock.h).
#include "ui/qt/StartLock.h"

#include <QDir>
#include <QFile>
#include <unistd.h>

namespace corvane {

QString StartLock::LockPath() {
    const QString name = QStringLiteral("corvane-dutch-patch.lock");
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty()) {
        return QFile::decodeName(runtimeDir) + QLatin1Char('/') + name;
    }
    return QDir::tempPath() + QStringLiteral("/uid%1-").arg(::geteuid()) + name;
}

} // namespace corvane
