// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The tests' one way to answer a message box (MessageBoxAnswerer.h).
#include "MessageBoxAnswerer.h"

#include <QApplication>

namespace corvane::test {

MessageBoxAnswerer::MessageBoxAnswerer(Boxes boxes, std::function<void(QMessageBox&)> answer)
    : boxes_(boxes), answer_(std::move(answer)) {
    timer_.setInterval(0);
    connect(&timer_, &QTimer::timeout, this, &MessageBoxAnswerer::AnswerOpenBox);
    timer_.start();
}

void MessageBoxAnswerer::AnswerOpenBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) {
        return;
    }
    if (boxes_ == Boxes::First) {
        timer_.stop();
    }
    ++answered_;
    answer_(*box);
}

} // namespace corvane::test
