// How assistive technology sees the window's controls where Qt's own view
// falls short: the window as a frame, the heading, the wait notice, and a
// text field whose text questions are answered by code of ours.
#pragma once

class QLabel;

namespace corvane {

// Makes Qt ask this program first for the accessible view of its window,
// its headings and its text fields. Safe to call more than once.
void InstallAccessibleControls();

// Lets assistive technology read the label as a heading.
void MarkAsHeading(QLabel& label);

// Lets assistive technology read the label as a notification: screen
// readers speak a notification when it shows, which they do not for a label.
void MarkAsNotification(QLabel& label);

} // namespace corvane
