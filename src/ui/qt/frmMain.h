// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The Linux program's one window: the path field, the button, the wait notice and the messages.
#pragma once

#include "patch/UserNotifier.h"

#include <QIcon>
#include <QWidget>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

// The program's icon: red, white and blue bands in a black frame.
QIcon ProgramIcon();

// The program's only window: it asks for the path of the program file, starts
// the update from its one button, and shows the wait notice and the messages
// of the update, whose UserNotifier it is.
class frmMain : public QWidget, public UserNotifier {
    Q_OBJECT

public:
    // What ending the program does, given the exit status.
    using EndAction = std::function<void(int exitStatus)>;

    // By default the program ends by leaving the application's event loop.
    explicit frmMain(EndAction endProgram = LeaveEventLoop);

    // Puts into the path field the first place where the program file is
    // found: the designed preset, then its place under "Program Files
    // (x86)"; the designed preset when neither names a file. Done once at
    // start, before the window is shown.
    void LookForProgram();

    void SetWaitNoticeVisible(bool visible) override;
    void PumpEvents() override;
    void ShowMessage(const std::string& prompt, const std::string& title) override;
    void EndProgram() override;

    static void LeaveEventLoop(int exitStatus);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Closing the window ends the program; during an update, once the update has ended.
    void closeEvent(QCloseEvent* event) override;

private:
    // The labels' designed blue where it can be read on the window's
    // background, else the palette's text colour.
    void ApplyLabelColours();
    void cmdUpdate_Click();
    void End(int exitStatus);
    void EndWithReport(const std::string& report);

    QLabel* Label2;
    QLineEdit* txtFilePath;
    QLabel* Label4;
    QPushButton* cmdUpdate;
    QLabel* lblWait;

    EndAction endProgram_;
    // The button ignores clicks while an update runs and once the program ends.
    bool busy_ = false;
    bool ended_ = false;
    // The window was closed while an update ran.
    bool closeRequested_ = false;
};

} // namespace corvane
