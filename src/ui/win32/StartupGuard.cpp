// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The start-up guard of the Windows program: user32's FindWindowA, and a
// named mutex for two copies started at the same moment.
#include "ui/win32/StartupGuard.h"

#include "WindowDesign.h"
#include "patch/windows/Utf16.h"
#include "ui/win32/frmMain.h"

namespace corvane {
namespace {

// In the session's namespace: one running copy per logged-on user session,
// as the window lookup sees one desktop.
constexpr wchar_t kRunningLockName[] = L"Local\\org.corvane.DutchPatch.running";

// Takes the running lock for the rest of the process's life; false when
// another copy holds it. The lookup alone cannot see a copy that started a
// moment earlier and has not made its window findable yet.
bool TakeRunningLock() {
    const HANDLE lock = ::CreateMutexW(nullptr, FALSE, kRunningLockName);
    if (lock == nullptr) {
        // Without a lock the title lookup still guards every ordinary start.
        return true;
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(lock);
        return false;
    }
    return true; // held on purpose until the process ends
}

} // namespace

std::string GuardTitle(std::string_view title) {
    return std::string(title) + ' ';
}

GuardOutcome StartupGuard(frmMain& window) {
    const std::string guardTitle = GuardTitle(design::kWindowTitle);
    // Asked while the window still has its designed title: it never finds itself.
    const bool mayRun = TakeRunningLock() && ::FindWindowA(nullptr, guardTitle.c_str()) == nullptr;
    if (mayRun) {
        ::SetWindowTextA(window.hwnd(), guardTitle.c_str());
        return GuardOutcome::Run;
    }
    window.Unload();
    ::MessageBeep(MB_OK);
    const std::wstring title = ToUtf16(design::kWindowTitle).value_or(L"");
    const std::wstring message = ToUtf16(design::kRefusalMessage).value_or(L"");
    ::MessageBoxW(nullptr, message.c_str(), title.c_str(), MB_OK);
    return GuardOutcome::Refused;
}

} // namespace corvane
