// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The window's DPI, frame and message font on every Windows from 7 SP1 on.
// The calls that Windows 7 lacks are looked up at run time, and each has a
// fallback that gives the same window where it is missing.
#pragma once

#include <windows.h>

namespace corvane {

// The calls newer than Windows 7 that the window uses; a null pointer is a
// call this Windows does not have.
struct NewerDpiCalls {
    UINT(WINAPI* getDpiForWindow)(HWND) = nullptr;                            // 10 1607
    HRESULT(WINAPI* getDpiForMonitor)(HMONITOR, int, UINT*, UINT*) = nullptr; // 8.1, shcore
    BOOL(WINAPI* adjustWindowRectExForDpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr; // 10 1607
    BOOL(WINAPI* systemParametersInfoForDpi)(UINT, UINT, void*, UINT, UINT) = nullptr; // 10 1607
};

// The calls of the running Windows.
NewerDpiCalls LookUpNewerDpiCalls();

// The calls the window uses from now on, in place of those looked up; a test
// passes NewerDpiCalls{} to lay the window out as on Windows 7.
void UseNewerDpiCalls(const NewerDpiCalls& calls);

// The DPI of the monitor the window is on, or the system's where Windows
// knows only that (Windows 7 and 8).
UINT DpiOfWindow(HWND window);

// The window rectangle whose client area is client, for a window of these
// styles at dpi.
RECT FrameForClient(const RECT& client, DWORD style, DWORD extendedStyle, UINT dpi);

// The font Windows uses for messages, at dpi.
LOGFONTW MessageFont(UINT dpi);

} // namespace corvane
