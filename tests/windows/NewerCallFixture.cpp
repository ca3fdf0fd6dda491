// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// A program that imports a call of Windows 10 directly, as the patch must
// never do: the import check has to turn it down by name.
#include <windows.h>

// The headers, set to Windows 7, do not declare it.
extern "C" __declspec(dllimport) UINT WINAPI GetDpiForWindow(HWND window);

int main() {
    return static_cast<int>(GetDpiForWindow(nullptr));
}
