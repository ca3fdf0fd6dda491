// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Linked into a copy of the program: before wWinMain runs, the window is
// told that none of the calls newer than Windows 7 exist, so it takes every
// fallback, as it does on Windows 7.
#include "ui/win32/Dpi.h"

namespace {

const bool kAsOnWindows7 = (corvane::UseNewerDpiCalls(corvane::NewerDpiCalls{}), true);

} // namespace
