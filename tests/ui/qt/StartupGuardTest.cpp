// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The start-up guard with a lookup of the test's own: the title, the beep and the refusal.
#include "ui/qt/StartupGuard.h"

#include "MessageBoxAnswerer.h"
#include "support/ExpectedMessages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {
namespace {

// Calls StartupGuard with a window lookup and a beep supplied by the test, so that no other
// program or sound is needed. When the lookup finds nothing, the window must take the running
// title and the guard must return Run. When it finds that title, the guard must beep, show its
// message and return Refused without ever showing the window. The beep and the message are noted
// in one shared list, which proves their order. The object that answers the message has to exist
// before the guard is called, because the box is answered while the guard is still at work.
const QString kDesigned = QString::fromStdString(kDesignedTitle);
const QString kRunning = QString::fromStdString(kRunningTitle);

// Counts the times a widget is shown.
class ShowCounter : public QObject {
public:
    explicit ShowCounter(QWidget& widget) { widget.installEventFilter(this); }
    int shows = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        shows += event->type() == QEvent::Show ? 1 : 0;
        // False passes the event on, so the widget behaves as it would without the counter.
        return false;
    }
};

struct SeenMessage {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    std::vector<QString> buttons;
};

// Notes what the first message box shows and answers it with its first button.
class MessageAnswerer {
public:
    // The callback keeps this object's address and a reference to events, so the object must not
    // be moved and events must outlive it.
    explicit MessageAnswerer(std::vector<std::string>& events)
        : answerer_(MessageBoxAnswerer::Boxes::First, [this, &events](QMessageBox& box) {
              events.push_back("message");
              seen = SeenMessage{box.text(), box.windowTitle(), box.icon(), {}};
              for (QAbstractButton* button : box.buttons()) {
                  // The OK button is known by its role, as its label can change with the language
                  // or carry a shortcut mark.
                  seen->buttons.push_back(box.standardButton(button) == QMessageBox::Ok
                                              ? QStringLiteral("OK")
                                              : button->text());
              }
              // Clicked last, once everything is noted, because the click ends the box.
              box.buttons().front()->click();
          }) {}
    // Declared before answerer_, so it exists before the callback can run and outlives it.
    std::optional<SeenMessage> seen;

private:
    MessageBoxAnswerer answerer_;
};

// topLevelWidgets also lists hidden widgets, such as the test's own window, so each one is asked
// whether it is visible.
bool AnyWindowVisible() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible()) {
            return true;
        }
    }
    return false;
}

TEST(StartupGuard, GivesTheWindowTheRunningTitleWhenNoWindowHasIt) {
    QWidget window;
    window.setWindowTitle(kDesigned);
    std::vector<std::string> asked;
    std::vector<QString> titleWhenAsked;
    int beeps = 0;
    const auto outcome = StartupGuard(
        window,
        [&](const QString& title) {
            asked.push_back(title.toStdString());
            // Records the title at the moment of the lookup: a window that already had the running
            // title would be found by a real lookup and refuse itself.
            titleWhenAsked.push_back(window.windowTitle());
            return false;
        },
        [&] { ++beeps; });

    EXPECT_EQ(outcome, GuardOutcome::Run);
    // Comparing the whole list also proves that the lookup was asked just once.
    EXPECT_EQ(asked, std::vector<std::string>{kRunningTitle});
    EXPECT_EQ(titleWhenAsked, std::vector<QString>{kDesigned}) << "the window finds itself";
    EXPECT_EQ(window.windowTitle(), kRunning);
    EXPECT_EQ(beeps, 0);
    EXPECT_FALSE(AnyWindowVisible()) << "the guard shows something on a normal start";
}

TEST(StartupGuard, RefusesUnseenWithABeepAndTheMessageWhileTheRunningTitleExists) {
    QWidget window;
    window.setWindowTitle(kDesigned);
    ShowCounter showCounter(window);
    // As in the program: the refusal must show even though closing the
    // window leaves no other window open.
    QApplication::setQuitOnLastWindowClosed(true);
    std::vector<std::string> events;
    MessageAnswerer answerer(events);
    const auto outcome = StartupGuard(
        window, [](const QString& title) { return title == kRunning; },
        [&] { events.push_back("beep"); });

    EXPECT_EQ(outcome, GuardOutcome::Refused);
    EXPECT_EQ(events, (std::vector<std::string>{"beep", "message"}));
    // Must stop the test here, as the lines below read the optional.
    ASSERT_TRUE(answerer.seen);
    EXPECT_EQ(answerer.seen->text, QString::fromStdString(kRefusalMessage));
    EXPECT_EQ(answerer.seen->title, kDesigned);
    EXPECT_EQ(answerer.seen->icon, QMessageBox::NoIcon);
    EXPECT_EQ(answerer.seen->buttons, std::vector<QString>{QStringLiteral("OK")});

    EXPECT_EQ(showCounter.shows, 0) << "the refused window was shown";
    // Stricter than counting shows: a native window can be created without ever being shown.
    EXPECT_FALSE(window.testAttribute(Qt::WA_WState_Created))
        << "the refused window got a native window";
    EXPECT_FALSE(AnyWindowVisible()) << "a window is left after the refusal";
    // The setting belongs to the whole application, so it would carry over into later tests.
    QApplication::setQuitOnLastWindowClosed(false);
}

} // namespace
} // namespace corvane::test
