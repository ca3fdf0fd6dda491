// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// main() of the Linux program: Qt without a command line, the start-up guard, then the window.
#include "ui/qt/ApplicationStart.h"
#include "ui/qt/StartupGuard.h"
#include "ui/qt/frmMain.h"

#include <QApplication>
#include <memory>

int main(int, char* argv[]) {
    const std::unique_ptr<QApplication> app = corvane::StartApplication(argv[0]);
    QApplication::setWindowIcon(corvane::ProgramIcon());
    // Ties the window to its desktop entry and icon where the desktop cannot
    // tell by the window's class (Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral(CORVANE_APP_ID));

    corvane::frmMain window;
    // The start-up guard runs here, before the window is first shown.
    if (corvane::StartupGuard(window) == corvane::GuardOutcome::Refused) {
        return corvane::RefusedExitStatus;
    }
    window.LookForProgram();

    window.show();
    return QApplication::exec();
}
