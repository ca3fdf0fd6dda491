// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Word, sentence and character boundaries of the path field's text (TextBoundaries.h).
#include "ui/qt/TextBoundaries.h"

#include <algorithm>
#include <vector>

namespace corvane {
namespace {

// Cuts a text into consecutive pieces and tells which piece lies at, before or after an offset.
// StartsAt judges whether a piece begins at a position, Boundaries gathers those positions in
// ascending order, and the span functions binary-search that list. The lookups before and after
// first find the piece at the offset, then step from its edge to the neighbouring boundary.
// Nothing is kept between calls, so each lookup builds its list anew.
bool IsWordCharacter(QChar c) {
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate() || c == QLatin1Char('_');
}

bool EndsSentence(QChar c) {
    return c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?');
}

// Needs 1 <= i < text.size(), because text[i - 1] is read; the loop in Boundaries keeps to that
// range.
bool StartsAt(const QString& text, int i, QAccessible::TextBoundaryType boundary) {
    switch (boundary) {
    case QAccessible::CharBoundary:
        return !(text[i].isLowSurrogate() && text[i - 1].isHighSurrogate());
    case QAccessible::WordBoundary:
        return IsWordCharacter(text[i]) && !IsWordCharacter(text[i - 1]);
    case QAccessible::SentenceBoundary: {
        // After a sentence's end mark and the blanks that follow it.
        if (text[i].isSpace() || !text[i - 1].isSpace()) {
            return false;
        }
        int before = i - 1;
        // In "Hi.  Yo" with i = 5 this walks back from 4 to the "." at 2, so "Yo" starts a
        // sentence.
        while (before > 0 && text[before].isSpace()) {
            --before;
        }
        return EndsSentence(text[before]);
    }
    case QAccessible::ParagraphBoundary:
    case QAccessible::LineBoundary:
    case QAccessible::NoBoundary:
        return false;
    }
    return false;
}

// The offsets where the pieces start, and the text's length after them.
std::vector<int> Boundaries(const QString& text, QAccessible::TextBoundaryType boundary) {
    const int length = static_cast<int>(text.size());
    std::vector<int> boundaries{0};
    for (int i = 1; i < length; ++i) {
        if (StartsAt(text, i, boundary)) {
            boundaries.push_back(i);
        }
    }
    if (length > 0) {
        boundaries.push_back(length);
    }
    return boundaries;
}

constexpr TextSpan kOutside{-1, -1};

} // namespace

TextSpan SpanAtOffset(const QString& text, int offset, QAccessible::TextBoundaryType boundary) {
    const int length = static_cast<int>(text.size());
    if (offset < 0 || offset > length) {
        return kOutside;
    }
    if (offset == length && (length == 0 || boundary == QAccessible::CharBoundary)) {
        return {length, length};
    }
    // The text is not empty here, so the list has at least 0 and the length. Words of "ab cd" give
    // {0, 3, 5}: offsets 3, 4 and 5 all yield {3, 5}.
    const std::vector<int> boundaries = Boundaries(text, boundary);
    // The last boundary that is at or before the offset, the end excluded.
    const auto next = std::upper_bound(boundaries.begin(), boundaries.end() - 1, offset);
    return {*(next - 1), *next};
}

TextSpan SpanBeforeOffset(const QString& text, int offset, QAccessible::TextBoundaryType boundary) {
    const TextSpan at = SpanAtOffset(text, offset, boundary);
    if (at == kOutside) {
        return kOutside;
    }
    if (at.start == 0) {
        return {0, 0};
    }
    const std::vector<int> boundaries = Boundaries(text, boundary);
    // at.start is itself in the list and above 0, so an entry precedes it, also for characters at
    // the text's end.
    const auto start = std::lower_bound(boundaries.begin(), boundaries.end(), at.start);
    return {*(start - 1), at.start};
}

TextSpan SpanAfterOffset(const QString& text, int offset, QAccessible::TextBoundaryType boundary) {
    const TextSpan at = SpanAtOffset(text, offset, boundary);
    const int length = static_cast<int>(text.size());
    if (at == kOutside) {
        return kOutside;
    }
    if (at.end == length) {
        return {length, length};
    }
    const std::vector<int> boundaries = Boundaries(text, boundary);
    // at.end is below the length, the list's last entry, so a later boundary is always found.
    const auto end = std::upper_bound(boundaries.begin(), boundaries.end(), at.end);
    return {at.end, *end};
}

} // namespace corvane
