// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// What assistive technology learns of the window through Qt's accessibility
// interface: each control's role and name, the prompt as the path field's
// label, the field's text, its pieces and attributes, the messages as
// alerts that carry their title and text, the wait notice announced; and
// the labels' colours on a dark desktop.
#include "LabelColour.h"
#include "MessageBoxAnswerer.h"
#include "ui/qt/frmMain.h"

#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

using corvane::frmMain;
using corvane::test::FindControl;
using corvane::test::MessageBoxAnswerer;

// Shows the texts in a failing expectation.
void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QString kPrompt = "Please Enter the Path of the Corvane Executable Program:";

// Gives null when FindControl finds no such widget, so tests check the result before they use it.
// The interface belongs to Qt's accessibility cache and must not be deleted here.
QAccessibleInterface* Accessible(const QWidget& window, const char* name) {
    auto* widget = FindControl<QWidget>(window, name);
    return widget == nullptr ? nullptr : QAccessible::queryAccessibleInterface(widget);
}

QString Name(QAccessibleInterface* control) {
    return control->text(QAccessible::Name);
}

// Keeps the other end of each matching relation and drops the flags that come with it. A control
// without such a relation gives an empty list.
std::vector<QAccessibleInterface*> Related(QAccessibleInterface* control,
                                           QAccessible::Relation relation) {
    std::vector<QAccessibleInterface*> related;
    for (const auto& [other, how] : control->relations(relation)) {
        related.push_back(other);
    }
    return related;
}

struct ControlRole {
    // Serves both as the object name that is looked up and as the suffix of the test's name, so it
    // must be unique and hold only characters that GoogleTest allows there.
    const char* name;
    QAccessible::Role role;
    QString accessibleName;
};

void PrintTo(const ControlRole& control, std::ostream* out) {
    *out << control.name;
}

class EachControl : public ::testing::TestWithParam<ControlRole> {};

TEST_P(EachControl, HasItsRoleAndName) {
    frmMain window([](int) {});
    QAccessibleInterface* control = Accessible(window, GetParam().name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->role(), GetParam().role);
    EXPECT_EQ(Name(control), GetParam().accessibleName);
}

INSTANTIATE_TEST_SUITE_P(
    Accessibility, EachControl,
    ::testing::Values(ControlRole{"Label2", QAccessible::Heading,
                                  "Corvane 2000 Dutch Language Patch"},
                      ControlRole{"Label4", QAccessible::StaticText, kPrompt},
                      ControlRole{"txtFilePath", QAccessible::EditableText, kPrompt},
                      ControlRole{"cmdUpdate", QAccessible::Button, "Perform Update"},
                      // Screen readers speak a notification when it shows.
                      ControlRole{"lblWait", QAccessible::Notification, "Please Wait..."}),
    [](const ::testing::TestParamInfo<ControlRole>& info) { return std::string(info.param.name); });

TEST(Accessibility, TheWindowIsAFrameAndNothingInItIsLeftWithoutAName) {
    frmMain window([](int) {});
    EXPECT_EQ(Accessible(window, "txtFilePath")->text(QAccessible::Value),
              R"(C:\Program Files\Corvane\Corvane.exe)");

    // Whatever the window holds, nothing is left without a name.
    QAccessibleInterface* whole = QAccessible::queryAccessibleInterface(&window);
    EXPECT_EQ(whole->role(), QAccessible::Window) << "read as a frame a reader announces";
    // Named by what it is: the title, kept for the start-up guard, is
    // "[_ Corvane 2000 _|", which a reader spells out sign by sign.
    EXPECT_EQ(Name(whole), "Corvane 2000 Dutch Language Patch");
    EXPECT_EQ(window.windowTitle(), "[_ Corvane 2000 _|");
    // Five is the number of rows in the EachControl table above. A control added to the window
    // stops the test here, as a reminder to give it a row there too.
    ASSERT_EQ(whole->childCount(), 5);
    for (int i = 0; i < whole->childCount(); ++i) {
        EXPECT_FALSE(Name(whole->child(i)).isEmpty())
            << whole->child(i)->object()->objectName().toStdString();
    }
}

TEST(Accessibility, ThePromptLabelsThePathField) {
    frmMain window([](int) {});
    QAccessibleInterface* prompt = Accessible(window, "Label4");
    QAccessibleInterface* field = Accessible(window, "txtFilePath");
    ASSERT_NE(prompt, nullptr);
    ASSERT_NE(field, nullptr);

    // The buddy is a plain widget pointer, so it is compared with the object behind the field's
    // interface. The relations below are asked for from both ends, since a reader may start at
    // either control.
    EXPECT_EQ(window.findChild<QLabel*>("Label4")->buddy(), field->object());
    // Read as: the prompt is the field's label, the field is labelled by the prompt.
    EXPECT_EQ(Related(field, QAccessible::Label), std::vector{prompt});
    // Comparing with a list of one also fails on a second or repeated relation, not just on a
    // missing one.
    EXPECT_EQ(Related(prompt, QAccessible::Labelled), std::vector{field});
    EXPECT_EQ(Name(field), Name(prompt));
}

// The names of everything inside `control`, at any depth.
void AddNamesWithin(QAccessibleInterface* control, QStringList& names) {
    for (int i = 0; i < control->childCount(); ++i) {
        // A parent's name goes in before those of its children, and an empty name goes in as well.
        // The recursion ends at controls that have no children.
        names << Name(control->child(i));
        AddNamesWithin(control->child(i), names);
    }
}

TEST(Accessibility, AMessageIsReadAsAnAlertWithItsText) {
    frmMain window([](int) {});
    window.show();

    // Stays empty if the lambda never runs, which tells "no box was shown" apart from "the box has
    // the wrong role".
    std::optional<QAccessible::Role> role;
    QString name;
    QStringList namesWithin;
    // Set up before ShowMessage, because the box has to be examined while it is open. The lambda
    // copies out role and names instead of keeping the interface, which does not outlive its box,
    // and accepts the box last.
    MessageBoxAnswerer answerer(MessageBoxAnswerer::Boxes::First, [&](QMessageBox& box) {
        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(&box);
        role = dialog->role();
        name = Name(dialog);
        AddNamesWithin(dialog, namesWithin);
        box.accept();
    });
    window.ShowMessage("Update is complete!", "Corvane 2000");

    ASSERT_TRUE(role.has_value()) << "no message box was shown";
    EXPECT_EQ(*role, QAccessible::AlertMessage);
    EXPECT_EQ(name, "Corvane 2000");
    // Looked for at any depth, so the test does not depend on how Qt nests the labels and buttons
    // inside a message box.
    EXPECT_TRUE(namesWithin.contains("Update is complete!"))
        << namesWithin.join(" | ").toStdString();
    EXPECT_TRUE(namesWithin.contains("OK")) << namesWithin.join(" | ").toStdString();
}

// ---- The labels' colours as drawn, on a light and on a dark desktop ----

const QColor kDesignedBlue(0, 0, 255);

corvane::design::Rgb RgbOf(const QColor& colour) {
    return {colour.red(), colour.green(), colour.blue()};
}

// The colours a label is drawn in: its background, the colour most of its
// pixels have, and its ink, the one that differs most from the background.
// (Smoothed edges can be darker than the ink; they never reach 4.5:1 where
// the ink does not.)
struct DrawnColours {
    QColor background;
    QColor ink;
    // 1.0 is the contrast of a colour with itself, the lowest ratio there is.
    double contrast = 1.0;
    QHash<QRgb, int> pixels; // how many pixels have each colour
};

// Counts the pixels inside place, takes the most frequent colour as the background, then looks for
// the colour that stands out most against it. Place must be in the image's own pixels and lie
// within it.
DrawnColours ColoursOf(const QImage& image, const QRect& place) {
    DrawnColours drawn;
    QHash<QRgb, int>& counts = drawn.pixels;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = place.top(); y <= place.bottom(); ++y) {
        for (int x = place.left(); x <= place.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            drawn.background = QColor(it.key());
        }
    }
    // Starting from the background means that a label which drew nothing, and so has one colour,
    // ends with equal ink and background and a contrast of 1.0.
    drawn.ink = drawn.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double contrast =
            corvane::design::ContrastRatio(RgbOf(QColor(it.key())), RgbOf(drawn.background));
        if (contrast > drawn.contrast) {
            drawn.contrast = contrast;
            drawn.ink = QColor(it.key());
        }
    }
    return drawn;
}

QPalette DarkPalette() {
    QPalette dark;
    const QColor face(45, 45, 48);
    const QColor text(235, 235, 235);
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base}) {
        // Without a colour group, setColor sets the role for active, inactive and disabled widgets
        // alike, so the colours do not depend on whether the test window has the focus.
        dark.setColor(role, face);
    }
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) {
        dark.setColor(role, text);
    }
    return dark;
}

enum class Desktop { Light, Dark };
// Tells a window that starts with the dark palette from one that must follow a change while it is
// open; the two reach the labels by different routes.
enum class PaletteSet { BeforeTheWindowOpens, WhileItIsOpen };

struct ColourCase {
    const char* name;
    Desktop desktop;
    PaletteSet when;
};

void PrintTo(const ColourCase& row, std::ostream* out) {
    *out << row.name;
}

class LabelColours : public ::testing::TestWithParam<ColourCase> {
protected:
    // Puts the application's palette back even when an ASSERT has ended the test early, so a dark
    // case does not colour the tests that follow. The window is local to the test body and is
    // already gone by then.
    ~LabelColours() override { QApplication::setPalette(saved_); }

    // The light case sets nothing and uses the palette the application already has, so it relies
    // on that one being light.
    void SetDesktopPalette() {
        if (GetParam().desktop == Desktop::Dark) {
            QApplication::setPalette(DarkPalette());
        }
    }

private:
    // Read while the fixture is being built, before the test body can change the palette.
    QPalette saved_ = QApplication::palette();
};

// Every label, the wait notice too, keeps 4.5:1 against what it is drawn
// on; on the light desktop the heading and the prompt keep their blue.
TEST_P(LabelColours, CanBeReadOnTheDesktopsBackground) {
    if (GetParam().when == PaletteSet::BeforeTheWindowOpens) {
        SetDesktopPalette();
    }
    frmMain window([](int) {});
    window.show();
    // A hidden notice would not be drawn into the picture, leaving lblWait's place without any ink
    // to measure.
    window.SetWaitNoticeVisible(true);
    if (GetParam().when == PaletteSet::WhileItIsOpen) {
        SetDesktopPalette();
        // The new palette reaches the widgets through posted events.
        QCoreApplication::sendPostedEvents();
        // Makes sure the change has arrived before the picture is taken; otherwise the case could
        // pass on the light colours it started with.
        ASSERT_EQ(window.palette().color(QPalette::Window), DarkPalette().color(QPalette::Window));
    }
    const QImage image = window.grab().toImage();
    // Label geometry is in logical pixels while the image is in device pixels. With a scale of 2
    // the rectangles below would cover the wrong part of the picture, so the test stops here
    // instead.
    ASSERT_EQ(image.size(), window.size()) << "drawn at a scale of 1";

    for (const char* name : {"Label2", "Label4", "lblWait"}) {
        SCOPED_TRACE(name);
        const auto* label = window.findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr);
        // geometry() is relative to the label's parent, so it fits the grabbed image for labels
        // placed directly in the window.
        const DrawnColours drawn = ColoursOf(image, label->geometry());
        EXPECT_GE(drawn.contrast, corvane::design::kMinimumTextContrast)
            << "ink " << drawn.ink.name().toStdString() << " on "
            << drawn.background.name().toStdString();
        const bool designedBlue = std::string_view(name) != "lblWait";
        if (designedBlue && GetParam().desktop == Desktop::Light) {
            // value() gives 0 for a colour that was not drawn. One pixel of the pure blue is
            // enough, as smoothing may blend much of the lettering into other shades.
            EXPECT_GT(drawn.pixels.value(kDesignedBlue.rgb()), 0) << "the designed blue is gone";
        }
    }
}

// The empty first argument leaves out the prefix, so the tests are listed under LabelColours
// alone.
INSTANTIATE_TEST_SUITE_P(
    , LabelColours,
    ::testing::Values(ColourCase{"Light", Desktop::Light, PaletteSet::BeforeTheWindowOpens},
                      ColourCase{"DarkAtStart", Desktop::Dark, PaletteSet::BeforeTheWindowOpens},
                      ColourCase{"DarkWhileOpen", Desktop::Dark, PaletteSet::WhileItIsOpen}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The path field's text as a screen reader asks for it ----

const QString kPresetPath = R"(C:\Program Files\Corvane\Corvane.exe)";

// Gives each test its own window, with the preset path in the field and the field's accessibility
// interfaces looked up.
class PathFieldText : public ::testing::Test {
protected:
    PathFieldText() {
        field->setText(kPresetPath);
        accessible = QAccessible::queryAccessibleInterface(field);
        // May be null, so the tests begin by asserting that text is not null before they ask it
        // anything.
        text = accessible == nullptr ? nullptr : accessible->textInterface();
    }
    // The field's text set as a reader would set it.
    void SetText(const QString& value) {
        // Replaces from 0 to the current length, thus the whole text, through the interface rather
        // than the widget. The ASSERT below leaves just this helper when it fails; the calling
        // test goes on.
        accessible->editableTextInterface()->replaceText(0, text->characterCount(), value);
        ASSERT_EQ(field->text(), value);
    }

    // Members are built in the order they are declared, so window must stay above field, which is
    // looked up in it.
    frmMain window{[](int) {}};
    QLineEdit* field = window.findChild<QLineEdit*>("txtFilePath");
    QAccessibleInterface* accessible = nullptr;
    QAccessibleTextInterface* text = nullptr;
};

// A stretch of the field's text from start up to but not including end; equal offsets mean an
// empty piece.
struct Piece {
    QString text;
    int start = 0;
    int end = 0;
};

enum class Where { At, Before, After };

// The three calls return the text and write the offsets through the pointers, and this gathers
// both in one value.
Piece Ask(QAccessibleTextInterface& text, Where where, int offset,
          QAccessible::TextBoundaryType boundary) {
    Piece piece;
    switch (where) {
    case Where::At:
        piece.text = text.textAtOffset(offset, boundary, &piece.start, &piece.end);
        break;
    case Where::Before:
        piece.text = text.textBeforeOffset(offset, boundary, &piece.start, &piece.end);
        break;
    case Where::After:
        piece.text = text.textAfterOffset(offset, boundary, &piece.start, &piece.end);
        break;
    }
    return piece;
}

// Every question a reader can ask, at every offset of texts that once made
// the field spin forever, gets an answer that lies in the text and fits the
// question: the piece at an offset holds it, the piece before ends where it
// starts, the piece after starts where it ends.
TEST_F(PathFieldText, EveryBoundaryQuestionAtEveryOffsetHasASaneAnswer) {
    ASSERT_NE(text, nullptr);
    const QString texts[] = {kPresetPath,
                             "/tmp/x",
                             "",
                             "Corvane",
                             "Corvane   ",
                             "  leading and trailing  ",
                             "One.  Two. x",
                             "/a//b..c/ é\u00e9 ☃"};
    const QAccessible::TextBoundaryType boundaries[] = {
        QAccessible::CharBoundary,      QAccessible::WordBoundary, QAccessible::SentenceBoundary,
        QAccessible::ParagraphBoundary, QAccessible::LineBoundary, QAccessible::NoBoundary};
    for (const QString& value : texts) {
        SetText(value);
        const int length = text->characterCount();
        ASSERT_EQ(length, value.size());
        for (const QAccessible::TextBoundaryType boundary : boundaries) {
            // The end offset is included, because the caret can stand behind the last character.
            // For the empty text this still asks once, at offset 0.
            for (int offset = 0; offset <= length; ++offset) {
                SCOPED_TRACE(QString("\"%1\" boundary %2 offset %3")
                                 .arg(value)
                                 .arg(boundary)
                                 .arg(offset)
                                 .toStdString());
                const Piece at = Ask(*text, Where::At, offset, boundary);
                const Piece before = Ask(*text, Where::Before, offset, boundary);
                const Piece after = Ask(*text, Where::After, offset, boundary);
                for (const Piece& piece : {at, before, after}) {
                    // These are ASSERTs because the slice taken below makes sense only for offsets
                    // in order and inside the text. A start or end of -1, Qt's usual way to say
                    // there is no piece, fails here.
                    ASSERT_LE(0, piece.start);
                    ASSERT_LE(piece.start, piece.end);
                    ASSERT_LE(piece.end, length);
                    EXPECT_EQ(piece.text, value.mid(piece.start, piece.end - piece.start));
                }
                EXPECT_LE(at.start, offset);
                EXPECT_LE(offset, at.end);
                if (offset < length) {
                    EXPECT_LT(offset, at.end) << "the piece at an offset holds it";
                }
                // The pieces must join up without gap or overlap. At offset 5 of the preset path
                // the word is "Program ", from 3 to 11, so the piece before must end at 3 and the
                // piece after must start at 11.
                EXPECT_EQ(before.end, at.start > 0 ? at.start : 0);
                // There is a piece before exactly when the current one does not start the text.
                // The check on after mirrors this at the other end: behind the last piece it must
                // be empty and lie at the text's length.
                EXPECT_EQ(before.start<before.end, at.start> 0);
                EXPECT_EQ(after.start, at.end < length ? at.end : length);
                EXPECT_EQ(after.start < after.end, at.end < length);
            }
        }
    }
}

struct PieceCase {
    // Becomes the end of the test's name, so it must be unique in the table and made of letters,
    // digits or underscores.
    const char* what;
    QString text;
    int offset;
    QAccessible::TextBoundaryType boundary;
    Where where;
    QString expected;
};

void PrintTo(const PieceCase& row, std::ostream* out) {
    *out << row.what;
}

// PathFieldText already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PathFieldPieces : public PathFieldText, public ::testing::WithParamInterface<PieceCase> {};

// What a reader says: the words of a path, the word at the caret at the
// text's end, no word that runs over a separator.
TEST_P(PathFieldPieces, AreTheWordsAndSentencesAReaderExpects) {
    const PieceCase& row = GetParam();
    ASSERT_NE(text, nullptr);
    SetText(row.text);
    const Piece piece = Ask(*text, row.where, row.offset, row.boundary);
    // Compares the text alone; the offsets are held to their rules by the test that goes through
    // all the boundaries.
    EXPECT_EQ(piece.text, row.expected);
}

// The preset path is 36 characters long, so offset 36 is its end: "exe" covers 33 to 36 and
// "Corvane." 25 to 33. In "One.  Two. x" offset 7 falls in "Two. ", which runs from 6 to 11.
// Offset 9 of "Corvane   " is its last blank, which counts with the word before it. At the end of
// "/tmp/x" a word question still finds "x", while a character question finds nothing.
INSTANTIATE_TEST_SUITE_P(
    , PathFieldPieces,
    ::testing::Values(
        PieceCase{"WordInThePreset", kPresetPath, 5, QAccessible::WordBoundary, Where::At,
                  "Program "},
        PieceCase{"WordAtTheEnd", kPresetPath, 36, QAccessible::WordBoundary, Where::At, "exe"},
        PieceCase{"WordBeforeTheEnd", kPresetPath, 36, QAccessible::WordBoundary, Where::Before,
                  "Corvane."},
        PieceCase{"WordAfterTheFirst", kPresetPath, 0, QAccessible::WordBoundary, Where::After,
                  "Program "},
        PieceCase{"LeadingSlash", "/tmp/x", 0, QAccessible::WordBoundary, Where::At, "/"},
        PieceCase{"LastWordOfTmpX", "/tmp/x", 6, QAccessible::WordBoundary, Where::At, "x"},
        PieceCase{"WordOverTrailingBlanks", "Corvane   ", 9, QAccessible::WordBoundary, Where::At,
                  "Corvane   "},
        PieceCase{"CharacterAtTheEnd", "/tmp/x", 6, QAccessible::CharBoundary, Where::At, ""},
        PieceCase{"CharacterBeforeTheEnd", "/tmp/x", 6, QAccessible::CharBoundary, Where::Before,
                  "x"},
        PieceCase{"APathIsOneSentence", kPresetPath, 20, QAccessible::SentenceBoundary, Where::At,
                  kPresetPath},
        PieceCase{"SecondSentence", "One.  Two. x", 7, QAccessible::SentenceBoundary, Where::At,
                  "Two. "},
        PieceCase{"LineIsTheWholeField", "/tmp/x", 3, QAccessible::LineBoundary, Where::At,
                  "/tmp/x"},
        PieceCase{"NothingInAnEmptyField", "", 0, QAccessible::WordBoundary, Where::At, ""}),
    [](const auto& info) { return std::string(info.param.what); });

// One run of attributes covers the whole text, at every offset.
TEST_F(PathFieldText, AttributeRunsCoverTheText) {
    ASSERT_NE(text, nullptr);
    const int length = text->characterCount();
    for (int offset = 0; offset < length; ++offset) {
        // Starting at -1, which is no valid offset, shows up a call that leaves start or end
        // unset.
        int start = -1;
        int end = -1;
        const QString attributes = text->attributes(offset, &start, &end);
        EXPECT_EQ(start, 0) << offset;
        EXPECT_EQ(end, length) << offset;
        EXPECT_TRUE(attributes.contains("font-family:Liberation Mono;"))
            << attributes.toStdString();
        EXPECT_TRUE(attributes.contains("font-size:9.75pt")) << attributes.toStdString();
    }
}

TEST_F(PathFieldText, ReadsAndEditsTheFieldsTextCaretAndSelection) {
    ASSERT_NE(text, nullptr);
    QAccessibleEditableTextInterface* editable = accessible->editableTextInterface();
    ASSERT_NE(editable, nullptr);
    EXPECT_TRUE(accessible->state().editable);
    // The end offset is exclusive: 3 to 10 gives the seven letters of "Program" without the blank.
    // In the next call -1 stands for the end of the text.
    EXPECT_EQ(text->text(3, 10), "Program");
    EXPECT_EQ(text->text(0, -1), kPresetPath);

    SetText("/tmp/x");
    // Offset 4 lies between "/tmp" and "/x", so the insertion gives "/tmp/y/x". Deleting 0 to 4
    // then takes "/tmp" away and leaves "/y/x", the text that the caret and selection checks below
    // work on.
    editable->insertText(4, "/y");
    EXPECT_EQ(field->text(), "/tmp/y/x");
    editable->deleteText(0, 4);
    EXPECT_EQ(field->text(), "/y/x");

    text->setCursorPosition(2);
    EXPECT_EQ(field->cursorPosition(), 2);
    EXPECT_EQ(text->cursorPosition(), 2);
    // The first argument is the index of the selection, and a line edit has just the one.
    // Characters 1 and 2 of "/y/x" are "y/"; the end, 3, is exclusive.
    text->setSelection(0, 1, 3);
    EXPECT_EQ(field->selectedText(), "y/");
    ASSERT_EQ(text->selectionCount(), 1);
    int start = 0;
    int end = 0;
    text->selection(0, &start, &end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);
    text->removeSelection(0);
    EXPECT_EQ(text->selectionCount(), 0);
}

TEST_F(PathFieldText, PlacesEachCharacterLeftToRightInTheField) {
    ASSERT_NE(text, nullptr);
    window.show();
    // Character rectangles are in screen coordinates, so the field's own rectangle is mapped to
    // the screen before the two are compared.
    const QRect fieldOnScreen(field->mapToGlobal(QPoint(0, 0)), field->size());
    int previousLeft = -1;
    // Stays with the first ten characters, "C:\Program", since characters further on must also lie
    // inside the field's visible width to pass.
    for (int offset = 0; offset < 10; ++offset) {
        const QRect character = text->characterRect(offset);
        EXPECT_TRUE(fieldOnScreen.contains(character))
            << offset << " " << character.x() << "," << character.y() << " " << character.width()
            << "x" << character.height() << " in " << fieldOnScreen.x() << "," << fieldOnScreen.y()
            << " " << fieldOnScreen.width() << "x" << fieldOnScreen.height();
        EXPECT_GT(character.left(), previousLeft) << offset;
        previousLeft = character.left();
        // Goes the way back: the middle of a character's rectangle must lead to the same offset,
        // so that a reader pointing at a character gets that one and not its neighbour.
        EXPECT_EQ(text->offsetAtPoint(character.center()), offset);
    }
}

} // namespace
