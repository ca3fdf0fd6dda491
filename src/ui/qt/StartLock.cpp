// The per-user start lock (StartLock.h).
#include "ui/qt/StartLock.h"

#include "ui/qt/UserRuntimePath.h"

namespace corvane {

QString StartLock::LockPath() {
    return UserRuntimePath(QStringLiteral("corvane-dutch-patch.lock"));
}

} // namespace corvane
