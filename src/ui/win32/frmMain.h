// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The Windows program's only window, a native Win32 window drawn from the
// shared window design.
#pragma once

#include "patch/UserNotifier.h"

#include <array>
#include <string>
#include <windows.h>

namespace corvane {

// It asks for the path of the program file, starts the update from its one
// button, and shows the wait notice and the messages of the update, whose
// UserNotifier it is. Built hidden, under the designed title; the start-up
// guard decides whether it is shown.
class frmMain : public UserNotifier {
public:
    explicit frmMain(HINSTANCE instance);
    frmMain(const frmMain&) = delete;
    frmMain& operator=(const frmMain&) = delete;
    ~frmMain() override;

    HWND hwnd() const { return window_; }

    // Shows the window with the focus in the path field; from then on,
    // closing it ends the program's message loop.
    void Show(int showCommand);
    // Puts into the path field the first place where the program file is
    // found: the designed preset, then its place under "C:\Program Files
    // (x86)", then under the Program Files folders this Windows names (it may
    // be installed on another drive); the designed preset when none names a
    // file. Done once at start, before the window is shown.
    void LookForProgram();
    // Destroys the window unseen (a refused start); the message loop is not ended.
    void Unload();

    // One message of the program's loop, with the keyboard of a dialog: Tab
    // and Shift+Tab between the field and the button, Enter and Space on the
    // focused button press it, Enter in the field does nothing.
    void Dispatch(MSG& message);

    void SetWaitNoticeVisible(bool visible) override;
    void PumpEvents() override;
    void ShowMessage(const std::string& prompt, const std::string& title) override;
    void EndProgram() override;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Hands each message the window handles to its OnX handler.
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void OnCreate();
    void OnCommand(int id, HWND control);
    LRESULT OnCtlColorStatic(HDC dc, HWND control);
    void OnNextDlgCtl(WPARAM controlOrBackward, bool isControl);
    void OnActivate(WORD state);
    // WM_SYSCOLORCHANGE and WM_SETTINGCHANGE, which both may bring new colours.
    void OnColoursChanged(UINT message, WPARAM wParam, LPARAM lParam);
    void OnDpiChanged(UINT dpi, const RECT& suggested);
    // Closing the window ends the program; during an update, once the update has ended.
    void OnClose();
    void OnDestroy();

    void MakeControls(UINT dpi);
    void PlaceWindow(UINT dpi);
    void LayOut(UINT dpi);
    void cmdUpdate_Click();
    void End(int exitStatus);
    void EndWithReport(const std::string& report);

    HWND window_ = nullptr;
    // The controls, in the order of the design (which is the tab order): a
    // control's index is its place in the design.
    std::array<HWND, 5> controls_{};
    std::array<HFONT, 5> fonts_{};
    HWND focusWhenInactive_ = nullptr;

    int exitStatus_ = 0;
    bool shown_ = false;
    // The button ignores clicks while an update runs and once the program ends.
    bool busy_ = false;
    bool ended_ = false;
    // The window was closed while an update ran.
    bool closeRequested_ = false;
};

} // namespace corvane
