// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The local endpoint a running copy holds where no window list can be searched (TitleEndpoint.h).
#include "ui/qt/TitleEndpoint.h"

#include "ui/qt/PrivateLock.h"
#include "ui/qt/UserRuntimePath.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {
namespace {

constexpr int kAnswerTimeoutMs = 2000;
constexpr std::chrono::milliseconds kLockPatience(5000);

enum class EndpointState {
    Absent,  // no file at the path
    Live,    // a copy answers
    Stale,   // a socket file of ours that nobody listens on
    Foreign, // anything else: not ours to judge or remove
};

EndpointState Probe(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return errno == ENOENT ? EndpointState::Absent : EndpointState::Foreign;
    }
    if (!S_ISSOCK(status.st_mode) || status.st_uid != ::geteuid()) {
        return EndpointState::Foreign;
    }
    QLocalSocket socket;
    socket.connectToServer(path);
    if (socket.waitForConnected(kAnswerTimeoutMs)) {
        socket.abort();
        return EndpointState::Live;
    }
    return socket.error() == QLocalSocket::ConnectionRefusedError ? EndpointState::Stale
                                                                  : EndpointState::Foreign;
}

} // namespace

QString TitleEndpointPath(const QString& title) {
    return UserRuntimePath(QStringLiteral("corvane-window-") +
                           QString::fromLatin1(QUrl::toPercentEncoding(title)));
}

bool TitleEndpointAnswers(const QString& title) {
    return Probe(TitleEndpointPath(title)) == EndpointState::Live;
}

std::unique_ptr<QLocalServer> HoldTitleEndpoint(const QString& title) {
    const QString path = TitleEndpointPath(title);
    // Copies that start together judge the socket file one at a time, so that
    // none takes the place of an endpoint another has just opened. Where
    // another user laid something else at the lock's path, the judging goes
    // on unlocked: showing the window matters more, and the start lock, where
    // it can be taken, keeps this user's copies apart all the same.
    const PrivateLock lock(path + QStringLiteral(".lock"), kLockPatience);
    if (lock.state() == PrivateLock::State::HeldByAnother) {
        return nullptr;
    }
    const EndpointState state = Probe(path);
    if (state != EndpointState::Absent && state != EndpointState::Stale) {
        return nullptr;
    }
    auto server = std::make_unique<QLocalServer>();
    // With access options set, the socket is made in a private folder and
    // renamed onto the path, which replaces a stale file.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        return nullptr;
    }
    QLocalServer* listening = server.get();
    QObject::connect(listening, &QLocalServer::newConnection, listening, [listening] {
        while (QLocalSocket* caller = listening->nextPendingConnection()) {
            caller->abort();
            caller->deleteLater();
        }
    });
    return server;
}

} // namespace corvane
