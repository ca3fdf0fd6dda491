// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Qt's start for the Linux program (ApplicationStart.h).
#include "ui/qt/ApplicationStart.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdio>
#include <unistd.h>

namespace corvane {
namespace {

// What Qt said while it started, held back until it is known to have started.
QList<QByteArray>& HeldMessages() {
    static QList<QByteArray> messages;
    return messages;
}

// Qt ends with a fatal message, and an abort, where it can reach no display.
void HoldOrEndWithoutDesktop(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    if (type != QtFatalMsg) {
        HeldMessages() << qFormatLogMessage(type, context, message).toLocal8Bit();
        return;
    }
    std::fputs("corvane-dutch-patch: no graphical desktop was found; the patch needs one (X11 or "
               "Wayland) to show its window.\n",
               stderr);
    // Nothing of the half-started GUI may run any more.
    ::_exit(kNoDesktopExitStatus);
}

} // namespace

std::unique_ptr<QApplication> StartApplication(char* programName) {
    // Qt keeps references to both for the application's life.
    static int argumentCount = 1;
    static char* arguments[] = {programName, nullptr};

    const QtMessageHandler previous = qInstallMessageHandler(HoldOrEndWithoutDesktop);
    auto application = std::make_unique<QApplication>(argumentCount, arguments);
    qInstallMessageHandler(previous);
    for (const QByteArray& message : HeldMessages()) {
        std::fprintf(stderr, "%s\n", message.constData());
    }
    HeldMessages().clear();
    return application;
}

} // namespace corvane
