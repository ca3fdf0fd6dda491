// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Answers the message boxes a test makes the program show, from within the
// modal loop that shows them, and finds the window's controls by name.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace corvane::test {

// The control of the window named name; a failed expectation when there is none.
template <class Control> Control* FindControl(const QWidget& window, const char* name) {
    auto* control = window.findChild<Control*>(name);
    EXPECT_NE(control, nullptr) << name;
    return control;
}

// Calls answer with each message box the moment it is open and visible;
// answer must close it. With Boxes::First it answers the first box only.
// The boxes are modal, so their own event loop does the checking.
class MessageBoxAnswerer : public QObject {
public:
    enum class Boxes { First, Every };
    MessageBoxAnswerer(Boxes boxes, std::function<void(QMessageBox&)> answer);

    int answered() const { return answered_; }

private:
    void AnswerOpenBox();

    Boxes boxes_;
    std::function<void(QMessageBox&)> answer_;
    QTimer timer_;
    int answered_ = 0;
};

} // namespace corvane::test
