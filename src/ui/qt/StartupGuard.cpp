// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The start-up guard of the Linux program (StartupGuard.h).
#include "ui/qt/StartupGuard.h"

#include "WindowDesign.h"
#include "ui/qt/FindWindow.h"
#include "ui/qt/StartLock.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <optional>

namespace corvane {

QString GuardTitle(const QString& title) {
    return title + QLatin1Char(' ');
}

GuardOutcome StartupGuard(QWidget& window, const WindowLookup& lookup,
                          const std::function<void()>& beep, const std::function<void()>& refused) {
    const QString guardTitle = GuardTitle(window.windowTitle());
    // Asked while the window still has its designed title: it never finds itself.
    if (!lookup(guardTitle)) {
        window.setWindowTitle(guardTitle);
        return GuardOutcome::Run;
    }
    refused();
    const QString rememberedTitle = window.windowTitle();
    window.close();
    beep();
    const QString refusal = QString::fromLatin1(
        design::kRefusalMessage.data(), static_cast<qsizetype>(design::kRefusalMessage.size()));
    QMessageBox message(QMessageBox::NoIcon, rememberedTitle, refusal, QMessageBox::Ok);
    message.exec();
    return GuardOutcome::Refused;
}

GuardOutcome StartupGuard(QWidget& window) {
    // Taken before the lookup: of copies started together, one looks and
    // runs, and the others count its lock as its window.
    std::optional<StartLock> lock(std::in_place);
    const auto lookup = [&lock](const QString& title) {
        return lock->state() == StartLock::State::HeldByAnother || WindowTitledExists(title);
    };
    // The refusal stays open as long as the user leaves it: a copy started
    // meanwhile, once Corvane has ended, must find the lock free.
    const auto releaseLock = [&lock] { lock.reset(); };
    const GuardOutcome outcome = StartupGuard(window, lookup, &QApplication::beep, releaseLock);
    if (outcome == GuardOutcome::Run) {
        PublishWindowTitle(window);
        lock->KeepUntilExit();
    }
    return outcome;
}

} // namespace corvane
