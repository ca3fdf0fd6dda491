// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The Windows program's window: every text, place, font, colour and the tab
// order come from the shared design (WindowDesign.h), scaled with the DPI of
// the monitor the window is on.
#include "ui/win32/frmMain.h"

#include "LabelColour.h"
#include "WindowDesign.h"
#include "patch/PerformUpdate.h"
#include "patch/PresetPath.h"
#include "patch/windows/Utf16.h"
#include "ui/win32/Dpi.h"
#include "ui/win32/ProgramFilesFolders.h"
#include "ui/win32/ProgramResources.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane {
namespace {

constexpr wchar_t kWindowClass[] = L"CorvaneDutchPatch.frmMain";
// A fixed single-line border with a minimise and a close box.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr int kFirstControlId = 100;
// The controls the code speaks to, by their place in the design, which is
// also their place in frmMain::controls_.
constexpr std::size_t kPathField = design::ControlIndex("txtFilePath");
constexpr std::size_t kUpdateButton = design::ControlIndex("cmdUpdate");
constexpr std::size_t kWaitNotice = design::ControlIndex("lblWait");
constexpr int kFailureExitStatus = 1;
// Twips per inch: a place in twips times the DPI over this is in pixels.
constexpr int kTwipsPerInch = 1440;

int FromTwips(int twips, UINT dpi) {
    return ::MulDiv(twips, static_cast<int>(dpi), kTwipsPerInch);
}

std::wstring Wide(std::string_view text) {
    return ToUtf16(text).value_or(std::wstring());
}

// The design's font at dpi; the button's, which the design leaves to the
// system, is the one Windows uses for messages.
HFONT MakeFont(const design::FontDesign& font, UINT dpi) {
    if (font.family.empty()) {
        const LOGFONTW messageFont = MessageFont(dpi);
        return ::CreateFontIndirectW(&messageFont);
    }
    LOGFONTW logical{};
    logical.lfHeight = -static_cast<LONG>(std::lround(font.points * dpi / 72.0));
    logical.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    logical.lfCharSet = DEFAULT_CHARSET;
    logical.lfQuality = DEFAULT_QUALITY;
    const std::wstring family = Wide(font.family);
    family.copy(logical.lfFaceName, LF_FACESIZE - 1);
    return ::CreateFontIndirectW(&logical);
}

const wchar_t* ClassOf(design::ControlKind kind) {
    switch (kind) {
    case design::ControlKind::TextField:
        return L"EDIT";
    case design::ControlKind::PushButton:
        return L"BUTTON";
    case design::ControlKind::Label:
        break;
    }
    return L"STATIC";
}

DWORD StyleOf(const design::ControlDesign& control) {
    DWORD style = WS_CHILD | (control.visibleAtStart ? WS_VISIBLE : 0);
    switch (control.kind) {
    case design::ControlKind::TextField:
        return style | WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT;
    case design::ControlKind::PushButton:
        return style | WS_TABSTOP | BS_PUSHBUTTON;
    case design::ControlKind::Label:
        break;
    }
    return style | SS_LEFT | SS_NOPREFIX;
}

design::Rgb SystemColour(int element) {
    const COLORREF colour = ::GetSysColor(element);
    return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

bool HighContrastOn() {
    HIGHCONTRASTW highContrast{};
    highContrast.cbSize = sizeof highContrast;
    return ::SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof highContrast, &highContrast, 0) &&
           (highContrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

void RegisterWindowClass(HINSTANCE instance, WNDPROC windowProc) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(IDI_PROGRAM));
    windowClass.hIconSm = static_cast<HICON>(::LoadImageW(
        instance, MAKEINTRESOURCEW(IDI_PROGRAM), IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
        ::GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    ::RegisterClassExW(&windowClass);
}

} // namespace

frmMain::frmMain(HINSTANCE instance) {
    RegisterWindowClass(instance, WindowProc);
    const std::wstring title = Wide(design::kWindowTitle);
    // Every window of this class is handled by WindowProc, which finds the
    // object through the pointer passed here.
    ::CreateWindowExW(0, kWindowClass, title.c_str(), kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                      CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
}

frmMain::~frmMain() {
    if (window_ != nullptr) {
        shown_ = false;
        ::DestroyWindow(window_);
    }
    for (HFONT font : fonts_) {
        ::DeleteObject(font);
    }
}

void frmMain::Show(int showCommand) {
    shown_ = true;
    ::ShowWindow(window_, showCommand);
    ::UpdateWindow(window_);
    ::SetFocus(controls_[kPathField]);
    // As in a dialog, whatever path the field holds at start is selected, so
    // that the first key typed replaces it.
    ::SendMessageW(controls_[kPathField], EM_SETSEL, 0, -1);
}

void frmMain::LookForProgram() {
    // The literal paths first: Windows does not redirect them, so a 32-bit
    // build, for which FOLDERID_ProgramFiles is "Program Files (x86)" on a
    // 64-bit Windows, still looks in both folders.
    std::vector<std::string> candidates{std::string(design::Control("txtFilePath").text),
                                        std::string(kProgramFilesX86Path)};
    for (const std::string& folder : ProgramFilesFolders()) {
        candidates.push_back(folder + "\\" + std::string(kPathInProgramFiles));
    }
    const std::wstring found = Wide(FindPresetPath(candidates));
    ::SetWindowTextW(controls_[kPathField], found.c_str());
}

void frmMain::Unload() {
    shown_ = false;
    ::DestroyWindow(window_);
}

void frmMain::Dispatch(MSG& message) {
    if (window_ != nullptr && ::IsDialogMessageW(window_, &message)) {
        return;
    }
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
}

LRESULT CALLBACK frmMain::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<frmMain*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<frmMain*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    return self->HandleMessage(message, wParam, lParam);
}

LRESULT frmMain::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        OnCreate();
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_CTLCOLORSTATIC:
        return OnCtlColorStatic(reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_NEXTDLGCTL:
        OnNextDlgCtl(wParam, LOWORD(lParam) != 0);
        return 0;
    case WM_ACTIVATE:
        OnActivate(LOWORD(wParam));
        return 0;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
        OnColoursChanged(message, wParam, lParam);
        return 0;
    case WM_DPICHANGED:
        OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        return ::DefWindowProcW(window_, message, wParam, lParam);
    }
}

void frmMain::OnCreate() {
    const UINT dpi = DpiOfWindow(window_);
    MakeControls(dpi);
    PlaceWindow(dpi);
}

// Made in the order of the design, which is the tab order, and laid out at dpi.
void frmMain::MakeControls(UINT dpi) {
    static_assert(std::tuple_size_v<decltype(controls_)> == design::kControls.size());
    int id = kFirstControlId;
    for (std::size_t i = 0; i < design::kControls.size(); ++i) {
        const design::ControlDesign& control = design::kControls[i];
        const std::wstring text = Wide(control.text);
        const DWORD extendedStyle =
            control.kind == design::ControlKind::TextField ? WS_EX_CLIENTEDGE : 0;
        controls_[i] = ::CreateWindowExW(
            extendedStyle, ClassOf(control.kind), text.c_str(), StyleOf(control), 0, 0, 0, 0,
            window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id++)), nullptr, nullptr);
    }
    LayOut(dpi);
}

// The client area, fixed in size and centred on the work area of the
// monitor the window is on.
void frmMain::PlaceWindow(UINT dpi) {
    const RECT frame = FrameForClient({0, 0, FromTwips(design::kClientWidthTwips, dpi),
                                       FromTwips(design::kClientHeightTwips, dpi)},
                                      kWindowStyle, 0, dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    ::SetWindowPos(window_, nullptr, work.left + (work.right - work.left - width) / 2,
                   work.top + (work.bottom - work.top - height) / 2, width, height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

void frmMain::LayOut(UINT dpi) {
    for (std::size_t i = 0; i < design::kControls.size(); ++i) {
        const design::ControlDesign& control = design::kControls[i];
        const HFONT font = MakeFont(control.font, dpi);
        ::SendMessageW(controls_[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        ::DeleteObject(fonts_[i]);
        fonts_[i] = font;
        ::SetWindowPos(controls_[i], nullptr, FromTwips(control.left, dpi),
                       FromTwips(control.top, dpi), FromTwips(control.width, dpi),
                       FromTwips(control.height, dpi), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    ::InvalidateRect(window_, nullptr, TRUE);
}

void frmMain::OnDpiChanged(UINT dpi, const RECT& suggested) {
    LayOut(dpi);
    ::SetWindowPos(window_, nullptr, suggested.left, suggested.top,
                   suggested.right - suggested.left, suggested.bottom - suggested.top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

// Every label is drawn on the button face in a colour that can be read on
// it: the designed blue where it can, else the scheme's button text colour.
LRESULT frmMain::OnCtlColorStatic(HDC dc, HWND control) {
    design::Rgb text = SystemColour(COLOR_BTNTEXT);
    for (std::size_t i = 0; i < design::kControls.size(); ++i) {
        if (controls_[i] == control && design::kControls[i].blueText) {
            text = design::LabelTextColour(design::kBlue, SystemColour(COLOR_BTNFACE), text,
                                           HighContrastOn());
        }
    }
    ::SetTextColor(dc, RGB(text.red, text.green, text.blue));
    ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
    return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
}

// A new colour scheme, or high contrast switched on or off, while the window
// is open: the controls hear of it too, and everything is drawn anew.
void frmMain::OnColoursChanged(UINT message, WPARAM wParam, LPARAM lParam) {
    for (HWND control : controls_) {
        ::SendMessageW(control, message, wParam, lParam);
    }
    ::RedrawWindow(window_, nullptr, nullptr,
                   RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

void frmMain::OnCommand(int id, HWND control) {
    const HWND button = controls_[kUpdateButton];
    if (control == button && control != nullptr) {
        cmdUpdate_Click();
        return;
    }
    // Enter, as the dialog keyboard reports it: it presses the button when
    // the button has the focus, and does nothing in the field.
    if (id == IDOK && ::GetFocus() == button) {
        cmdUpdate_Click();
    }
}

// The dialog keyboard's Tab, for a window that is not a dialog: the focus
// moves to the given control, or to the next (previous) one in tab order.
void frmMain::OnNextDlgCtl(WPARAM controlOrBackward, bool isControl) {
    const HWND next = isControl
                          ? reinterpret_cast<HWND>(controlOrBackward)
                          : ::GetNextDlgTabItem(window_, ::GetFocus(), controlOrBackward != 0);
    if (next != nullptr) {
        ::SetFocus(next);
        if (next == controls_[kPathField]) {
            ::SendMessageW(next, EM_SETSEL, 0, -1);
        }
    }
}

// The focus comes back where it was when the window is activated again.
void frmMain::OnActivate(WORD state) {
    if (state == WA_INACTIVE) {
        focusWhenInactive_ = ::GetFocus();
    } else if (focusWhenInactive_ != nullptr && ::IsChild(window_, focusWhenInactive_)) {
        ::SetFocus(focusWhenInactive_);
    }
}

void frmMain::OnClose() {
    // Never mid-write: the close waits for the update and its message.
    if (busy_) {
        closeRequested_ = true;
        return;
    }
    ::DestroyWindow(window_);
}

void frmMain::OnDestroy() {
    window_ = nullptr;
    if (shown_) {
        ::PostQuitMessage(exitStatus_);
    }
}

void frmMain::SetWaitNoticeVisible(bool visible) {
    const HWND notice = controls_[kWaitNotice];
    ::ShowWindow(notice, visible ? SW_SHOW : SW_HIDE);
    // Screen readers learn that the notice shows while the update works.
    ::NotifyWinEvent(visible ? EVENT_OBJECT_SHOW : EVENT_OBJECT_HIDE, notice, OBJID_WINDOW,
                     CHILDID_SELF);
}

void frmMain::PumpEvents() {
    MSG message;
    while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // For the program's own loop, which ends on it.
            ::PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        Dispatch(message);
    }
}

void frmMain::ShowMessage(const std::string& prompt, const std::string& title) {
    const std::wstring text = Wide(prompt);
    const std::wstring caption = Wide(title);
    ::MessageBoxW(window_, text.c_str(), caption.c_str(), MB_OK);
}

void frmMain::EndProgram() {
    End(EXIT_SUCCESS);
}

void frmMain::End(int exitStatus) {
    ended_ = true;
    exitStatus_ = exitStatus;
    if (window_ != nullptr) {
        ::DestroyWindow(window_);
    }
}

void frmMain::EndWithReport(const std::string& report) {
    ShowMessage(report, "Error");
    End(kFailureExitStatus);
}

void frmMain::cmdUpdate_Click() {
    // A click that was queued when the update let pending events run, or
    // one that comes after the end.
    if (busy_ || ended_) {
        return;
    }
    busy_ = true;
    const HWND field = controls_[kPathField];
    const int length = ::GetWindowTextLengthW(field);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(field, text.data(), length + 1)));
    const std::string path = ToUtf8(text);
    // A failure that the update does not handle is reported, and it ends the program.
    if (const std::optional<std::string> report = PerformUpdateOrReport(path, *this)) {
        EndWithReport(*report);
    }
    busy_ = false;
    // Closed during an update that left the window waiting: it ends as a close ends it.
    if (closeRequested_ && !ended_) {
        End(EXIT_SUCCESS);
    }
}

} // namespace corvane
