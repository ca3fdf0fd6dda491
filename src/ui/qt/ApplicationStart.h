// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Starts Qt's GUI for the Linux program: without a command line, and with a
// clear word instead of an abort where no graphical desktop can be reached.
#pragma once

#include <QApplication>
#include <memory>

namespace corvane {

inline constexpr int kNoDesktopExitStatus = 1;

// Qt is given the program's name alone, so that no option on the command
// line (-platform, -stylesheet, ...) changes the program. Where Qt finds no
// graphical desktop, one line on standard error says so and the program ends
// with kNoDesktopExitStatus; what Qt reports while it starts is shown only
// once it has started.
std::unique_ptr<QApplication> StartApplication(char* programName);

} // namespace corvane
