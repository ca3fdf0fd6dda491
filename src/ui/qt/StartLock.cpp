// The per-user start lock (StartLock.h).
#include "ui/qt/StartLock.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

QString StartLock::LockPath() {
    const QString name = QStringLiteral("corvane-dutch-patch.lock");
    const QByteArray runtimeDir = qgetenv("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty()) {
        return QFile::decodeName(runtimeDir) + QLatin1Char('/') + name;
    }
    return QDir::tempPath() + QStringLiteral("/uid%1-").arg(::geteuid()) + name;
}

StartLock::StartLock() {
    // Never through a symbolic link, never blocking on what is not a file.
    const int fd = ::open(QFile::encodeName(LockPath()).constData(),
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return;
    }
    if (!IsOwnPrivateFile(fd)) {
        ::close(fd);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        state_ = State::Held;
        return;
    }
    state_ = errno == EWOULDBLOCK ? State::HeldByAnother : State::Unavailable;
    ::close(fd);
}

StartLock::~StartLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void StartLock::KeepUntilExit() {
    fd_ = -1;
}

} // namespace corvane
