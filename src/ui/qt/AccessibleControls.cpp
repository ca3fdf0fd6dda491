// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The window's controls as assistive technology sees them (AccessibleControls.h).
#include "ui/qt/AccessibleControls.h"

#include "ui/qt/TextBoundaries.h"

#include <QAccessibleWidget>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QVariant>
#include <algorithm>

namespace corvane {
namespace {

// The role a widget is read in, where it is not the one Qt gives it.
constexpr char kRoleProperty[] = "corvaneAccessibleRole";

// A label read in another role than text, named by its text.
class AccessibleLabel : public QAccessibleWidget {
public:
    AccessibleLabel(QLabel* label, QAccessible::Role role) : QAccessibleWidget(label, role) {}

    QString text(QAccessible::Text which) const override {
        if (which == QAccessible::Name) {
            // The static_cast relies on MakeAccessible, which makes this type only for the class
            // name QLabel.
            return static_cast<const QLabel*>(object())->text();
        }
        return QAccessibleWidget::text(which);
    }
};

// Alpha is left out: the default blue of QColor(0, 0, 255) reads "rgb(0,0,255)" however opaque it
// is.
QString CssColour(const QColor& colour) {
    return QStringLiteral("rgb(%1,%2,%3)").arg(colour.red()).arg(colour.green()).arg(colour.blue());
}

// A one-line text field. Its text, selection, caret and editing come from the
// field; where words and sentences lie is decided by TextBoundaries.
class AccessibleLineEdit : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit AccessibleLineEdit(QLineEdit* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}

    // The result is a void pointer, which the caller turns back into the interface without any
    // adjustment. Each interface is a separate base at its own address, so the static_cast must
    // come first; returning plain this would hand out the wrong address.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        if (type == QAccessible::EditableTextInterface) {
            return static_cast<QAccessibleEditableTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text which) const override {
        if (which == QAccessible::Value) {
            return field()->text();
        }
        return QAccessibleWidget::text(which);
    }

    // Kinds of text other than the value are dropped here, and so is a new value for a read-only
    // field.
    void setText(QAccessible::Text which, const QString& text) override {
        if (which == QAccessible::Value && !field()->isReadOnly()) {
            field()->setText(text);
        }
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = !field()->isReadOnly();
        state.readOnly = field()->isReadOnly();
        state.selectableText = true;
        return state;
    }

    // -- selection and caret
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // A field has at most one selection, index 0. With another index, or nothing selected, the
        // zeros set above stand as an empty range.
        if (index == 0 && field()->hasSelectedText()) {
            *start = field()->selectionStart();
            *end = *start + field()->selectionLength();
        }
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    // The field holds a single selection, so adding one replaces what was selected.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) {
            field()->deselect();
        }
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) {
            // The field wants a start and a length, so start is clamped before the length is taken
            // from it. In a text of 10 characters, 4 to 99 becomes start 4, length 6; 7 to 3
            // becomes length -4, which selects backwards to 3.
            start = Clamp(start);
            field()->setSelection(start, Clamp(end) - start);
        }
    }
    int cursorPosition() const override { return field()->cursorPosition(); }
    void setCursorPosition(int position) override { field()->setCursorPosition(Clamp(position)); }

    // -- text
    QString text(int start, int end) const override {
        start = Clamp(start);
        // A negative end means the end of the text: for "corvane", 3 to -1 gives "vane". An empty
        // or reversed range gives an empty string.
        end = end < 0 ? characterCount() : Clamp(end);
        return start < end ? field()->text().mid(start, end - start) : QString();
    }
    int characterCount() const override { return static_cast<int>(field()->text().size()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                         int* end) const override {
        return Piece(SpanAtOffset(field()->text(), offset, boundary), start, end);
    }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                             int* end) const override {
        return Piece(SpanBeforeOffset(field()->text(), offset, boundary), start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* start,
                            int* end) const override {
        return Piece(SpanAfterOffset(field()->text(), offset, boundary), start, end);
    }

    // The field has one font and one colour: one run covers the whole text.
    QString attributes(int offset, int* start, int* end) const override {
        // The offset just behind the last character is accepted, since the caret can stand there;
        // in an empty field that leaves offset 0 with the run 0 to 0.
        if (offset < 0 || offset > characterCount()) {
            *start = *end = -1;
            return {};
        }
        *start = 0;
        *end = characterCount();
        // QFontInfo gives the family really used for drawing, which can be a substitute for the
        // one the font asks for.
        const QFont font = field()->font();
        const QPalette palette = field()->palette();
        return QStringLiteral("font-family:%1;font-size:%2pt;font-weight:%3;font-style:%4;"
                              "color:%5;background-color:%6;")
            .arg(QFontInfo(font).family())
            .arg(font.pointSizeF())
            .arg(font.weight())
            .arg(font.italic() ? QStringLiteral("italic") : QStringLiteral("normal"))
            .arg(CssColour(palette.color(QPalette::Text)))
            .arg(CssColour(palette.color(QPalette::Base)));
    }

    // -- geometry, in screen coordinates. The field tells the caret position
    // nearest to a point, which changes halfway across each character: a
    // character starts half its width before the first point where the
    // caret position after it is nearest.
    QRect characterRect(int offset) const override {
        // Unlike in attributes, the offset behind the last character is refused: no character
        // stands there to measure.
        if (offset < 0 || offset >= characterCount()) {
            return {};
        }
        const int width = QFontMetrics(field()->font()).horizontalAdvance(field()->text()[offset]);
        // A binary search over the field's own x. Right closes in on the first x whose nearest
        // caret position lies beyond offset; left stays below it. Both starting bounds lie just
        // outside the field and are never queried. It needs positions that do not fall as x grows.
        int left = -1;
        int right = field()->width();
        while (right - left > 1) {
            const int middle = (left + right) / 2;
            (NearestCaretPosition(middle) > offset ? right : left) = middle;
        }
        const QRect caret = field()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        // For a character 8 pixels wide that starts at x 10, the search ends at about 14, and 14 -
        // 4 gives back 10. Top and height come from the caret, as the field has one line.
        const QPoint topLeft(right - width / 2, caret.top());
        return {field()->mapToGlobal(topLeft), QSize(width, caret.height())};
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = field()->mapFromGlobal(point);
        if (!field()->rect().contains(local) || characterCount() == 0) {
            return -1;
        }
        // The nearest caret position may be the one behind the character under the point. With
        // characters 8 wide from x 10, a point at 16 is nearest to position 1, but character 1
        // starts at 18, so the answer is 0. The comparison uses point, not local, because
        // characterRect answers in screen coordinates.
        const int nearest = NearestCaretPosition(local.x());
        if (nearest == characterCount() ||
            (nearest > 0 && characterRect(nearest).left() > point.x())) {
            return nearest - 1;
        }
        return nearest;
    }
    // The field scrolls to keep its caret in view, so visiting end first and start last shows as
    // much as fits, with start winning. The caret stays at start.
    void scrollToSubstring(int start, int end) override {
        field()->setCursorPosition(Clamp(end));
        field()->setCursorPosition(Clamp(start));
    }

    // -- editing
    void deleteText(int start, int end) override { replaceText(start, end, QString()); }
    void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
    // Deleting and inserting both come through here, so this one check keeps a read-only field
    // unchanged for all three.
    void replaceText(int start, int end, const QString& text) override {
        if (field()->isReadOnly()) {
            return;
        }
        start = Clamp(start);
        // A reversed range becomes an empty one at start: 5 to 2 removes nothing and inserts at 5.
        end = std::max(start, Clamp(end));
        field()->setSelection(start, end - start);
        // Insert replaces the selection just made and, unlike setText, keeps the field's undo
        // history.
        field()->insert(text);
    }

private:
    QLineEdit* field() const { return static_cast<QLineEdit*>(object()); }
    // Limits to caret positions, not character indexes: the text's length itself is allowed, so 12
    // in a text of 8 becomes 8.
    int Clamp(int offset) const { return std::clamp(offset, 0, characterCount()); }
    // Here x counts from the field's left edge; a screen point has to be mapped first, as
    // offsetAtPoint does.
    int NearestCaretPosition(int x) const {
        return field()->inputMethodQuery(Qt::ImCursorPosition, QPointF(x, 0)).toInt();
    }

    QString Piece(TextSpan span, int* start, int* end) const {
        *start = span.start;
        *end = span.end;
        return span.start < span.end ? field()->text().mid(span.start, span.end - span.start)
                                     : QString();
    }
};

// Qt asks with the object's own class name first and then with those of its base classes, and owns
// what is returned. A null result leaves the object to Qt's own view, so unmarked widgets other
// than line edits keep it.
QAccessibleInterface* MakeAccessible(const QString& className, QObject* object) {
    if (className == QLatin1String("QLineEdit")) {
        return new AccessibleLineEdit(static_cast<QLineEdit*>(object));
    }
    const QVariant role = object->property(kRoleProperty);
    if (!role.isValid()) {
        return nullptr;
    }
    const auto accessibleRole = static_cast<QAccessible::Role>(role.toInt());
    if (className == QLatin1String("QLabel")) {
        return new AccessibleLabel(static_cast<QLabel*>(object), accessibleRole);
    }
    // The cast holds because the role property is set by the Mark functions below, which take
    // widgets only.
    return new QAccessibleWidget(static_cast<QWidget*>(object), accessibleRole);
}

} // namespace

void InstallAccessibleControls() {
    // The static's initialiser runs once however often this is called, so the factory is installed
    // a single time.
    static const bool installed = [] {
        QAccessible::installFactory(MakeAccessible);
        return true;
    }();
    (void)installed;
}

// Qt keeps the accessible view it has made for an object, so the mark must be set before that view
// is first asked for.
void MarkAsWindow(QWidget& window) {
    window.setProperty(kRoleProperty, static_cast<int>(QAccessible::Window));
}

void MarkAsHeading(QLabel& label) {
    label.setProperty(kRoleProperty, static_cast<int>(QAccessible::Heading));
}

// All three marks share one property, so a widget has one role and a later mark replaces an
// earlier one.
void MarkAsNotification(QLabel& label) {
    label.setProperty(kRoleProperty, static_cast<int>(QAccessible::Notification));
}

} // namespace corvane
