// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The look-ups of the calls newer than Windows 7, in one place, and their
// fallbacks.
#include "ui/win32/Dpi.h"

#include <string>

namespace corvane {
namespace {

// GetDpiForMonitor's MDT_EFFECTIVE_DPI: the DPI the user chose for the monitor.
constexpr int kEffectiveDpi = 0;
constexpr UINT kDefaultDpi = 96;

template <typename Call> void LookUp(HMODULE module, const char* name, Call& call) {
    if (module == nullptr) {
        return;
    }
    // FARPROC stands for every function type; void(*)() converts to any
    // without a warning.
    call = reinterpret_cast<Call>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// shcore.dll from the system folder, by its full path: never a file of that
// name from the program's folder or the current one. Windows 7 has none.
HMODULE LoadShcore() {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return nullptr;
    }
    const std::wstring path = std::wstring(folder, length) + L"\\shcore.dll";
    return ::LoadLibraryExW(path.c_str(), nullptr, 0);
}

NewerDpiCalls& CallsInUse() {
    static NewerDpiCalls calls = LookUpNewerDpiCalls();
    return calls;
}

UINT SystemDpi() {
    const HDC screen = ::GetDC(nullptr);
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) {
        ::ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

} // namespace

NewerDpiCalls LookUpNewerDpiCalls() {
    NewerDpiCalls calls;
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    LookUp(user32, "GetDpiForWindow", calls.getDpiForWindow);
    LookUp(user32, "AdjustWindowRectExForDpi", calls.adjustWindowRectExForDpi);
    LookUp(user32, "SystemParametersInfoForDpi", calls.systemParametersInfoForDpi);
    // Needed only where the window's own DPI cannot be asked (Windows 8.1);
    // once loaded, shcore stays for the life of the process.
    if (calls.getDpiForWindow == nullptr) {
        LookUp(LoadShcore(), "GetDpiForMonitor", calls.getDpiForMonitor);
    }
    return calls;
}

void UseNewerDpiCalls(const NewerDpiCalls& calls) {
    CallsInUse() = calls;
}

UINT DpiOfWindow(HWND window) {
    const NewerDpiCalls& calls = CallsInUse();
    if (calls.getDpiForWindow != nullptr) {
        if (const UINT dpi = calls.getDpiForWindow(window); dpi != 0) {
            return dpi;
        }
    }
    if (calls.getDpiForMonitor != nullptr) {
        UINT dpiX = 0;
        UINT dpiY = 0;
        const HMONITOR monitor = ::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
        if (SUCCEEDED(calls.getDpiForMonitor(monitor, kEffectiveDpi, &dpiX, &dpiY)) && dpiY != 0) {
            return dpiY;
        }
    }
    return SystemDpi();
}

RECT FrameForClient(const RECT& client, DWORD style, DWORD extendedStyle, UINT dpi) {
    RECT frame = client;
    const NewerDpiCalls& calls = CallsInUse();
    if (calls.adjustWindowRectExForDpi == nullptr ||
        !calls.adjustWindowRectExForDpi(&frame, style, FALSE, extendedStyle, dpi)) {
        // Before Windows 10 the frame is drawn at the system DPI on every
        // monitor, which is what this call measures.
        frame = client;
        ::AdjustWindowRectEx(&frame, style, FALSE, extendedStyle);
    }
    return frame;
}

LOGFONTW MessageFont(UINT dpi) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    const NewerDpiCalls& calls = CallsInUse();
    if (calls.systemParametersInfoForDpi != nullptr &&
        calls.systemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                         dpi)) {
        return metrics.lfMessageFont;
    }
    metrics = NONCLIENTMETRICSW{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // That font is at the system DPI; a monitor of another DPI (Windows 8.1)
    // gets it scaled.
    LOGFONTW font = metrics.lfMessageFont;
    if (const UINT system = SystemDpi(); system != dpi) {
        font.lfHeight = ::MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(system));
    }
    return font;
}

} // namespace corvane
