// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Where words, sentences and characters of a one-line text begin and end, as
// assistive technology asks for them, computed here so that every question
// about any offset has a prompt answer.
#pragma once

#include <QAccessible>
#include <QString>

namespace corvane {

// A piece of a text: the characters from start up to (not including) end.
struct TextSpan {
    int start = 0;
    int end = 0;
    bool operator==(const TextSpan&) const = default;
};

// The text is cut into consecutive pieces for each kind of boundary: single
// characters (a surrogate pair stays whole); words, each a run of letters and
// digits with the blanks and marks after it (text before the first word is a
// piece of its own); sentences, each up to and including the blanks after
// ".", "!" or "?"; and for lines, paragraphs and no boundary, the whole text.
//
// The piece at an offset contains it. At the end of the text (offset = its
// length) it is the last word or sentence, or nothing for characters. The
// piece before is the one that ends where the piece at the offset starts; the
// piece after starts where it ends. Where there is none, and for an offset
// outside the text, the span is empty: at the text's start, at its end, or
// {-1, -1} for an offset outside it.
TextSpan SpanAtOffset(const QString& text, int offset, QAccessible::TextBoundaryType boundary);
TextSpan SpanBeforeOffset(const QString& text, int offset, QAccessible::TextBoundaryType boundary);
TextSpan SpanAfterOffset(const QString& text, int offset, QAccessible::TextBoundaryType boundary);

} // namespace corvane
