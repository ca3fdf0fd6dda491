// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The start-up guard of the Windows program: no start while a window titled
// as a running one exists, or while another copy is starting.
#pragma once

#include "ui/GuardOutcome.h"

#include <string>
#include <string_view>
#include <windows.h>

namespace corvane {

class frmMain;

// The title of a running window: the given title followed by one blank.
std::string GuardTitle(std::string_view title);

// Runs once, after the window is built and before it is first shown. While
// FindWindowA finds a window titled GuardTitle(designed title), or another
// copy of the program in this session holds the running lock, the window is
// unloaded unseen, the lock is let go, a beep sounds and the refusal is shown
// under the designed title; Refused is returned once it is dismissed.
// Otherwise the window takes the running title, so that copies started later
// find it, this copy keeps the lock until it ends, and Run is returned.
GuardOutcome StartupGuard(frmMain& window);

} // namespace corvane
