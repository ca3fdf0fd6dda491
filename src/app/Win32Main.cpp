// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The Windows program: the window, its start-up guard, and the message loop.
#include "ui/win32/StartupGuard.h"
#include "ui/win32/frmMain.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    corvane::frmMain window(instance);
    // The start-up guard runs here, before the window is first shown.
    if (corvane::StartupGuard(window) == corvane::GuardOutcome::Refused) {
        return corvane::RefusedExitStatus;
    }
    window.LookForProgram();
    window.Show(showCommand);

    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        window.Dispatch(message);
    }
    return static_cast<int>(message.wParam);
}
