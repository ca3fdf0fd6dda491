// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// How assistive technology sees the window's controls where Qt's own view
// falls short: the window as a frame, the heading, the wait notice, and a
// text field whose text questions are answered by code of ours.
#pragma once

class QLabel;
class QWidget;

namespace corvane {

// Makes Qt ask this program first for the accessible view of its window,
// its headings and its text fields. Safe to call more than once.
void InstallAccessibleControls();

// Lets assistive technology read the widget as a window: a frame that
// screen readers announce, named by its title. Called before the window
// takes its title, so that it is never seen in another role.
void MarkAsWindow(QWidget& window);

// Lets assistive technology read the label as a heading.
void MarkAsHeading(QLabel& label);

// Lets assistive technology read the label as a notification: screen
// readers speak a notification when it shows, which they do not for a label.
void MarkAsNotification(QLabel& label);

} // namespace corvane
