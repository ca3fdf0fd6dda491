// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The start-up guard: the Linux program refuses to start while a window with its running title
// exists.
#pragma once

#include "ui/GuardOutcome.h"

#include <QString>
#include <functional>

class QWidget;

namespace corvane {

// Is there a top-level window with exactly this title?
using WindowLookup = std::function<bool(const QString& title)>;

// The title of a running window: the given title followed by one blank.
QString GuardTitle(const QString& title);

// Runs once, after the window is built and before it is first shown. While a
// window titled GuardTitle(window's title) exists, refused is called, the
// window is unloaded unseen, a beep sounds and the refusal is shown under the
// window's title; it returns Refused when the message has been dismissed, and
// the program then ends. Otherwise the window takes that title, so that
// copies started later find it, and Run is returned.
GuardOutcome StartupGuard(
    QWidget& window, const WindowLookup& lookup, const std::function<void()>& beep,
    const std::function<void()>& refused = [] {});

// The guard as the program runs it: the system's lookup and beep, and a
// window that goes on to run made findable by its new title. A per-user lock
// (StartLock) held by another copy counts as that copy's window, so that of
// copies started together only one runs. A refused copy lets the lock go
// before its refusal shows.
GuardOutcome StartupGuard(QWidget& window);

} // namespace corvane
