// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The start-up guard of the Windows program: user32's FindWindowA, and a
// named mutex for two copies started at the same moment.
#include "ui/win32/StartupGuard.h"

#include "WindowDesign.h"
#include "patch/windows/Utf16.h"
#include "ui/win32/frmMain.h"

#include <optional>

namespace corvane {
namespace {

// In the session's namespace: one running copy per logged-on user session,
// as the window lookup sees one desktop.
constexpr wchar_t kRunningLockName[] = L"Local\\org.corvane.DutchPatch.running";

// Takes the running lock: the handle of the named mutex, which exists while
// a copy holds it; nullptr where it cannot be made (the title lookup still
// guards every ordinary start); none when another copy holds it. The lookup
// alone cannot see a copy that started a moment earlier and has not made its
// window findable yet.
std::optional<HANDLE> TakeRunningLock() {
    const HANDLE lock = ::CreateMutexW(nullptr, FALSE, kRunningLockName);
    if (lock != nullptr && ::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(lock);
        return std::nullopt;
    }
    return lock;
}

} // namespace

std::string GuardTitle(std::string_view title) {
    return std::string(title) + ' ';
}

GuardOutcome StartupGuard(frmMain& window) {
    const std::string guardTitle = GuardTitle(design::kWindowTitle);
    const std::optional<HANDLE> lock = TakeRunningLock();
    // Asked while the window still has its designed title: it never finds itself.
    if (lock && ::FindWindowA(nullptr, guardTitle.c_str()) == nullptr) {
        ::SetWindowTextA(window.hwnd(), guardTitle.c_str());
        return GuardOutcome::Run; // the lock is held on purpose until the process ends
    }
    // The refusal stays open as long as the user leaves it: a copy started
    // meanwhile, once Corvane has ended, must find the lock free.
    if (lock && *lock != nullptr) {
        ::CloseHandle(*lock);
    }
    window.Unload();
    ::MessageBeep(MB_OK);
    const std::wstring title = ToUtf16(design::kWindowTitle).value_or(L"");
    const std::wstring message = ToUtf16(design::kRefusalMessage).value_or(L"");
    ::MessageBoxW(nullptr, message.c_str(), title.c_str(), MB_OK);
    return GuardOutcome::Refused;
}

} // namespace corvane
