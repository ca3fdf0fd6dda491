// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The main window in Qt's offscreen platform: its design, its icon, and how
// it runs the update from the button to each end.
#include "ui/qt/frmMain.h"

#include "LabelColour.h"
#include "MessageBoxAnswerer.h"
#include "support/ExpectedMessages.h"
#include "support/ProgramImages.h"
#include "support/TestFolder.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <vector>

using corvane::frmMain;
using namespace corvane::test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

namespace {

// The update's messages, as the window's message boxes show them.
const QString kInvalidPath = QString::fromStdString(kInvalidPathMessage);
const QString kTextMissing = QString::fromStdString(kTextMissingMessage);
const QString kComplete = QString::fromStdString(kCompleteMessage);

// The text of a message box with its line breaks taken out. The box breaks
// a long line where the default font makes it too wide, keeping the blank at
// the end of the line, so this reads the same in every font.
QString Unbroken(QString shown) {
    return shown.remove('\n');
}

// What a message box showed (unbroken), and whether the wait notice and
// the window were visible then.
struct Message {
    QString title;
    QString text;
    bool noticeVisible = false;
    bool windowVisible = false;
};

// Answers each message box the moment it is open, noting what it showed and
// that it was the message the update asks for: modal to the whole program,
// one OK button, no icon.
class MessageAnswerer {
public:
    explicit MessageAnswerer(const QWidget& window)
        : window_(window), notice_(FindControl<QLabel>(window, "lblWait")),
          answerer_(MessageBoxAnswerer::Boxes::Every, [this](QMessageBox& box) { Answer(box); }) {}

    std::vector<Message> messages;

private:
    void Answer(QMessageBox& box) {
        messages.push_back(
            {box.windowTitle(), Unbroken(box.text()), notice_->isVisible(), window_.isVisible()});
        EXPECT_EQ(box.windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
        EXPECT_EQ(box.standardButtons(), QMessageBox::Ok);
        EXPECT_EQ(box.buttons().size(), 1);
        if (QAbstractButton* ok = box.button(QMessageBox::Ok)) {
            ok->click();
        } else {
            box.reject();
        }
    }

    const QWidget& window_;
    QLabel* notice_;
    MessageBoxAnswerer answerer_;
};

// Notes whether the wait notice was painted before any message box was
// open, which is while the update works.
class PaintWatch : public QObject {
public:
    PaintWatch(QWidget* notice, const MessageAnswerer& answerer) : answerer_(answerer) {
        notice->installEventFilter(this);
    }
    bool paintedBeforeAnyMessage = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && answerer_.messages.empty() &&
            QApplication::activeModalWidget() == nullptr) {
            paintedBeforeAnyMessage = true;
        }
        return false;
    }

private:
    const MessageAnswerer& answerer_;
};

class WindowTest : public ::testing::Test {
protected:
    WindowTest() : window([this](int status) { endStatuses.push_back(status); }) {
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QLineEdit* PathField() { return FindControl<QLineEdit>(window, "txtFilePath"); }
    QLabel* Notice() { return FindControl<QLabel>(window, "lblWait"); }
    void ClickUpdate() {
        QTest::mouseClick(FindControl<QPushButton>(window, "cmdUpdate"), Qt::LeftButton);
    }

    const ProgramFolder dir{MakeUnpatchedImage()};
    const fs::path program = dir.program();
    std::vector<int> endStatuses;
    frmMain window;
    MessageAnswerer answerer{window};
};

struct ControlDesign {
    const char* name;
    const char* kind;
    QString text;
    QRect pixels; // the designed twips / 15
    // Family as designed, the font that stands in for it on Linux, size in
    // points and weight; none for the window's default font.
    struct Font {
        QString family;
        QString standIn;
        qreal points;
        bool bold;
    };
    std::optional<Font> font;
    std::optional<QColor> textColour; // none for the default colour
    bool takesFocus;
    bool visibleAtStart;
};

QString TextOf(const QWidget& control) {
    if (auto* label = qobject_cast<const QLabel*>(&control)) {
        return label->text();
    }
    if (auto* field = qobject_cast<const QLineEdit*>(&control)) {
        return field->text();
    }
    return qobject_cast<const QAbstractButton*>(&control)->text();
}

TEST_F(WindowTest, IsLaidOutAsDesigned) {
    const QColor blue(0, 0, 255);
    // In tab order.
    const std::vector<ControlDesign> design = {
        {"Label2",
         "QLabel",
         "Corvane 2000 Dutch Language Patch",
         {56, 8, 361, 33},
         ControlDesign::Font{"Courier New", "Liberation Mono", 11.25, true},
         blue,
         false,
         true},
        {"txtFilePath",
         "QLineEdit",
         R"(C:\Program Files\Corvane\Corvane.exe)",
         {16, 96, 417, 25},
         ControlDesign::Font{"Courier New", "Liberation Mono", 9.75, false},
         std::nullopt,
         true,
         true},
        {"Label4",
         "QLabel",
         "Please Enter the Path of the Corvane Executable Program:",
         {0, 64, 449, 25},
         ControlDesign::Font{"Courier New", "Liberation Mono", 8.25, false},
         blue,
         false,
         true},
        {"cmdUpdate",
         "QPushButton",
         "Perform Update",
         {152, 144, 129, 25},
         std::nullopt,
         std::nullopt,
         true,
         true},
        {"lblWait",
         "QLabel",
         "Please Wait...",
         {304, 144, 137, 17},
         ControlDesign::Font{"MS Sans Serif", "Liberation Sans", 12, true},
         std::nullopt,
         false,
         false},
    };

    std::vector<QString> tabOrder;
    for (const ControlDesign& row : design) {
        SCOPED_TRACE(row.name);
        auto* control = FindControl<QWidget>(window, row.name);
        ASSERT_NE(control, nullptr);
        EXPECT_STREQ(control->metaObject()->className(), row.kind);
        EXPECT_EQ(TextOf(*control), row.text);
        EXPECT_EQ(control->geometry(), row.pixels);
        if (row.font) {
            EXPECT_EQ(control->font().family(), row.font->family);
            EXPECT_EQ(QFontInfo(control->font()).family(), row.font->standIn);
            EXPECT_DOUBLE_EQ(control->font().pointSizeF(), row.font->points);
            EXPECT_EQ(control->font().bold(), row.font->bold);
            EXPECT_LE(QFontMetrics(control->font()).horizontalAdvance(row.text), row.pixels.width())
                << "the text fits its designed width";
        } else {
            EXPECT_EQ(control->font(), window.font());
        }
        const QColor defaultColour =
            QApplication::palette(control).color(control->foregroundRole());
        EXPECT_EQ(control->palette().color(control->foregroundRole()),
                  row.textColour.value_or(defaultColour));
        EXPECT_EQ((control->focusPolicy() & Qt::TabFocus) != 0, row.takesFocus);
        EXPECT_EQ(control->isVisible(), row.visibleAtStart);
        if (row.takesFocus) {
            tabOrder.push_back(row.name);
        }
    }

    // The window: title, fixed client area, border boxes, centred, no font of its own.
    EXPECT_EQ(window.windowTitle(), QString::fromStdString(kDesignedTitle));
    EXPECT_EQ(window.size(), QSize(447, 182));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_TRUE(flags.testFlags(Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    const QPoint offCentre =
        window.geometry().center() - window.screen()->availableGeometry().center();
    EXPECT_LE(offCentre.manhattanLength(), 1);
    EXPECT_FALSE(window.testAttribute(Qt::WA_SetFont));

    // Focus starts in the path field; Tab moves between it and the button.
    auto* button = FindControl<QPushButton>(window, "cmdUpdate");
    EXPECT_FALSE(button->isDefault());
    std::vector<QString> focusSeen;
    for (int press = 0; press < 3; ++press) {
        focusSeen.push_back(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_THAT(focusSeen, ElementsAre(tabOrder[0], tabOrder[1], tabOrder[0]));
}

TEST_F(WindowTest, CarriesTheIconPixelForPixel) {
    const QImage icon = window.windowIcon().pixmap(32, 32).toImage();
    ASSERT_EQ(icon.size(), QSize(32, 32));
    auto designed = [](int x, int y) -> QColor {
        if (y < 6 || y > 25) {
            return Qt::transparent;
        }
        if (y == 6 || y == 25 || x == 0 || x == 31) {
            return QColor(0, 0, 0);
        }
        return y <= 12 ? QColor(255, 0, 0) : y <= 18 ? QColor(255, 255, 255) : QColor(0, 0, 255);
    };
    std::vector<std::string> wrong;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const QColor want = designed(x, y);
            const QColor got = icon.pixelColor(x, y);
            const bool same = want.alpha() == 0 ? got.alpha() == 0 : got == want;
            if (!same) {
                wrong.push_back(QString("(%1,%2) is %3")
                                    .arg(x)
                                    .arg(y)
                                    .arg(got.name(QColor::HexArgb))
                                    .toStdString());
            }
        }
    }
    EXPECT_THAT(wrong, IsEmpty());
}

TEST_F(WindowTest, AClickOnTheProgramFileCompletesTheUpdateAndEndsTheProgramOnce) {
    PathField()->setText(QString::fromStdString(program.string()));
    PaintWatch paints(Notice(), answerer);

    ClickUpdate();

    ASSERT_EQ(answerer.messages.size(), 1u);
    EXPECT_EQ(answerer.messages[0].title, "Corvane 2000");
    EXPECT_EQ(answerer.messages[0].text, kComplete);
    EXPECT_TRUE(answerer.messages[0].noticeVisible);
    EXPECT_TRUE(paints.paintedBeforeAnyMessage);
    EXPECT_THAT(endStatuses, ElementsAre(0));
    EXPECT_EQ(ReadFileBytes(program), MakePatchedImage());

    // The program has ended: the window takes no further click.
    ClickUpdate();
    EXPECT_EQ(answerer.messages.size(), 1u);
    EXPECT_THAT(endStatuses, ElementsAre(0));
}

TEST_F(WindowTest, APathTypedWithTildeSlashIsFoundInTheHomeFolder) {
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(dir.path().string()));
    const QString typed =
        QStringLiteral("~/") + QString::fromStdString(program.filename().string());
    PathField()->setText(typed);

    ClickUpdate();
    qputenv("HOME", home);

    ASSERT_EQ(answerer.messages.size(), 1u);
    EXPECT_EQ(answerer.messages[0].text, kComplete);
    EXPECT_EQ(PathField()->text(), typed);
    EXPECT_EQ(ReadFileBytes(program), MakePatchedImage());
}

TEST_F(WindowTest, AClickArrivingDuringAnUpdateIsIgnored) {
    PathField()->setText(QString::fromStdString(program.string()));
    // A click already queued runs when the update lets pending events run.
    QMetaObject::invokeMethod(FindControl<QPushButton>(window, "cmdUpdate"), &QPushButton::click,
                              Qt::QueuedConnection);

    ClickUpdate();

    ASSERT_EQ(answerer.messages.size(), 1u);
    EXPECT_EQ(answerer.messages[0].text, kComplete);
    EXPECT_THAT(endStatuses, ElementsAre(0));
    EXPECT_EQ(ReadFileBytes(program), MakePatchedImage());
}

// A path the update refuses, and the message it gets. "<dir>" stands for the
// test's folder, which holds Corvane.exe (unpatched), patched.exe and other.bin.
struct Refusal {
    const char* name;
    std::string path;
    QString title;
    QString text;
    bool noticeVisibleAtMessage;
};

void PrintTo(const Refusal& refusal, std::ostream* out) {
    *out << refusal.name;
}

class RefusalTest : public WindowTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, LeavesTheWindowWaiting) {
    const fs::path patched = dir / "patched.exe";
    const fs::path other = dir / "other.bin";
    WriteFileBytes(patched, MakePatchedImage());
    WriteFileBytes(other, MakeProgramImage(4096, {}));
    const Refusal& refusal = GetParam();
    std::string typed = refusal.path;
    if (const auto at = typed.find("<dir>"); at != std::string::npos) {
        typed.replace(at, 5, dir.path().string());
    }
    const QString path = QString::fromStdString(typed);
    PathField()->setText(path);
    // The window waits after a refusal, so a second click is a first run again.
    for (int click = 0; click < 2; ++click) {
        answerer.messages.clear();
        ClickUpdate();
        ASSERT_EQ(answerer.messages.size(), 1u);
        EXPECT_EQ(answerer.messages[0].title, refusal.title);
        EXPECT_EQ(answerer.messages[0].text, refusal.text);
        EXPECT_EQ(answerer.messages[0].noticeVisible, refusal.noticeVisibleAtMessage);
        EXPECT_FALSE(Notice()->isVisible());
        EXPECT_EQ(PathField()->text(), path);
    }
    EXPECT_THAT(endStatuses, IsEmpty());
    EXPECT_EQ(ReadFileBytes(program), MakeUnpatchedImage());
    EXPECT_EQ(ReadFileBytes(patched), MakePatchedImage());
    EXPECT_EQ(ReadFileBytes(other), MakeProgramImage(4096, {}));
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe", "other.bin", "patched.exe"));
}

INSTANTIATE_TEST_SUITE_P(
    WindowTest, RefusalTest,
    ::testing::Values(
        Refusal{"MissingFile", "<dir>/missing.exe", "Error", kInvalidPath, false},
        Refusal{"EmptyPath", "", "Error", kInvalidPath, false},
        Refusal{"Folder", "<dir>", "Error", kInvalidPath, false},
        Refusal{"PathWithATrailingBlank", "<dir>/Corvane.exe ", "Error", kInvalidPath, false},
        Refusal{"AlreadyPatched", "<dir>/patched.exe", "Corvane 2000", kTextMissing, true},
        Refusal{"NotTheProgram", "<dir>/other.bin", "Corvane 2000", kTextMissing, true}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return info.param.name; });

TEST_F(WindowTest, EnterInThePathFieldStartsNothing) {
    PathField()->setText(QString::fromStdString(program.string()));
    ASSERT_EQ(QApplication::focusWidget(), PathField());

    QTest::keyClick(PathField(), Qt::Key_Return);
    QTest::keyClick(PathField(), Qt::Key_Enter);

    EXPECT_THAT(answerer.messages, IsEmpty());
    EXPECT_THAT(endStatuses, IsEmpty());
    EXPECT_FALSE(Notice()->isVisible());
    EXPECT_EQ(ReadFileBytes(program), MakeUnpatchedImage());
}

struct StartPath {
    const char* name;
    QString path; // what the field holds when the window opens
};

void PrintTo(const StartPath& row, std::ostream* out) {
    *out << row.name;
}

class FirstKeystroke : public ::testing::TestWithParam<StartPath> {};

// As in a dialog, the path in the field is selected when the window opens,
// whatever path that is, so the first key typed replaces it instead of
// adding to it.
TEST_P(FirstKeystroke, ReplacesThePathTheFieldHoldsAtStart) {
    frmMain window([](int) {});
    auto* field = FindControl<QLineEdit>(window, "txtFilePath");
    ASSERT_NE(field, nullptr);
    if (field->text() != GetParam().path) {
        field->setText(GetParam().path); // as a path found at start replaces the preset
    }
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    ASSERT_EQ(QApplication::focusWidget(), field);
    EXPECT_EQ(field->text(), GetParam().path) << "the field shows the path unchanged";
    EXPECT_EQ(field->selectedText(), GetParam().path);

    QTest::keyClicks(field, "/opt/x");
    EXPECT_EQ(field->text(), "/opt/x");
}

INSTANTIATE_TEST_SUITE_P(
    , FirstKeystroke,
    ::testing::Values(StartPath{"Preset", R"(C:\Program Files\Corvane\Corvane.exe)"},
                      StartPath{"FoundAtStart", R"(C:\Program Files (x86)\Corvane\Corvane.exe)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ButtonKey {
    const char* name;
    Qt::Key key;
};

class KeyOnTheFocusedButton : public WindowTest, public ::testing::WithParamInterface<ButtonKey> {};

// Enter on the focused button presses it, as Space does; Enter in the path
// field still starts nothing (EnterInThePathFieldStartsNothing).
TEST_P(KeyOnTheFocusedButton, PressesIt) {
    PathField()->setText(QString::fromStdString((dir / "missing.exe").string()));
    QTest::keyClick(PathField(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), FindControl<QPushButton>(window, "cmdUpdate"));

    QTest::keyClick(QApplication::focusWidget(), GetParam().key);

    ASSERT_EQ(answerer.messages.size(), 1u);
    EXPECT_EQ(answerer.messages[0].text, kInvalidPath);
    EXPECT_THAT(endStatuses, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(, KeyOnTheFocusedButton,
                         ::testing::Values(ButtonKey{"Return", Qt::Key_Return},
                                           ButtonKey{"Enter", Qt::Key_Enter},
                                           ButtonKey{"Space", Qt::Key_Space}),
                         [](const auto& info) { return std::string(info.param.name); });

double ContrastRatio(const QColor& one, const QColor& other) {
    return corvane::design::ContrastRatio({one.red(), one.green(), one.blue()},
                                          {other.red(), other.green(), other.blue()});
}

// The focused button differs from the unfocused one by a contrast of at
// least 3:1 over an area no smaller than a 2-pixel frame along its edge.
// Inside the frame it keeps its look: the style may tint the button that
// Enter presses, but nothing there changes by a contrast that stands out.
TEST_F(WindowTest, TheFocusedButtonShowsAClearlyVisibleFrame) {
    auto* button = FindControl<QPushButton>(window, "cmdUpdate");
    ASSERT_EQ(QApplication::focusWidget(), PathField());
    const QImage unfocused = button->grab().toImage();
    QTest::keyClick(PathField(), Qt::Key_Tab);
    ASSERT_TRUE(button->hasFocus());
    const QImage focused = button->grab().toImage();
    ASSERT_EQ(focused.size(), unfocused.size());

    const QRect inside = QRect(QPoint(0, 0), button->size()).adjusted(2, 2, -2, -2);
    int clearlyChanged = 0;
    double mostChangedInside = 1.0;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            const double contrast =
                ContrastRatio(unfocused.pixelColor(x, y), focused.pixelColor(x, y));
            clearlyChanged += contrast >= 3.0 ? 1 : 0;
            if (inside.contains(x, y)) {
                mostChangedInside = std::max(mostChangedInside, contrast);
            }
        }
    }
    const int frameArea = focused.width() * focused.height() - inside.width() * inside.height();
    EXPECT_GE(clearlyChanged, frameArea);
    EXPECT_LT(mostChangedInside, 1.2) << "the focus changed the button's designed look";
}

// A failure report with a long path is broken into lines, so that its box
// fits a screen of 1024 x 768 (the screen of these tests); taking the line
// breaks out gives the report back.
TEST(WindowMessage, WithALongPathFitsASmallScreen) {
    frmMain window([](int) {});
    window.show();
    ASSERT_EQ(window.screen()->geometry().size(), QSize(1024, 768));
    // No blank, hyphen or slash where a line could break.
    const std::string path = "/opt/Corvane" + std::string(300, 'X');
    const std::string report = "Could not write the updated copy of the file \"" + path +
                               "/Corvane.exe\": File too large.";
    std::optional<QRect> boxFrame;
    QString shown;
    MessageBoxAnswerer answerer(MessageBoxAnswerer::Boxes::First, [&](QMessageBox& box) {
        boxFrame = box.frameGeometry();
        shown = box.text();
        box.accept();
    });

    window.ShowMessage(report, "Error");

    ASSERT_TRUE(boxFrame.has_value());
    EXPECT_LE(boxFrame->width(), 1024);
    EXPECT_LE(boxFrame->height(), 768);
    EXPECT_TRUE(QRect(0, 0, 1024, 768).contains(*boxFrame));
    EXPECT_GT(shown.count('\n'), 2);
    EXPECT_EQ(Unbroken(shown).toStdString(), report);
}

// The window's tests also run with a given default sans-serif font
// (CORVANE_TEST_SANS_SERIF), where a message box breaks its lines elsewhere;
// their verdicts count for that font only if the boxes are drawn in it. Only
// those runs have this test.
TEST(WindowFont, IsTheSansSerifFontTheRunNames) {
    const QString named = qEnvironmentVariable("CORVANE_TEST_SANS_SERIF");
    if (named.isEmpty()) {
        GTEST_SKIP() << "this run names no font: the boxes take the machine's default";
    }
    const QMessageBox box;
    // Qt names the maker after the family where two makers have one of that
    // name: "Nimbus Sans [urw]".
    const QString family = QFontInfo(box.font()).family().section(" [", 0, 0);
    EXPECT_EQ(family.toStdString(), named.toStdString());
}

// Files larger than the limit cannot be written while this lives, as with a
// quota or a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        savedHandler_ = std::signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG
        const rlimit limited{bytes, saved_.rlim_max};
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, savedHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*savedHandler_)(int) = nullptr;
};

// What the typed path names when the window is closed during the update,
// and how the update then ends.
struct CloseDuringUpdate {
    const char* name;
    // Lays out the folder, which holds Corvane.exe (unpatched), and returns
    // the path to type.
    std::function<fs::path(const fs::path& dir)> make;
    QString title;
    QString messageStart;
    int endStatus;
    bool writesFail = false;
    // The file's content afterwards; none for a path that names no file.
    std::optional<std::string> fileAfter = std::nullopt;
};

void PrintTo(const CloseDuringUpdate& row, std::ostream* out) {
    *out << row.name;
}

class ClosedDuringUpdate : public WindowTest,
                           public ::testing::WithParamInterface<CloseDuringUpdate> {};

// Closing the window ends the program, also during an update: the file work
// runs to its end, the update's message is shown in the window and
// dismissed, and then the program ends, with the status of a normal close
// unless the update failed.
TEST_P(ClosedDuringUpdate, EndsTheProgramOnceTheUpdateAndItsMessageAreDone) {
    const CloseDuringUpdate& row = GetParam();
    const fs::path path = row.make(dir.path());
    PathField()->setText(QString::fromStdString(path.string()));
    // Queued: the close arrives when the update lets pending events run.
    QMetaObject::invokeMethod(&window, &QWidget::close, Qt::QueuedConnection);
    {
        std::optional<FileSizeLimit> limit;
        if (row.writesFail) {
            limit.emplace(1000);
        }
        ClickUpdate();
    }

    ASSERT_EQ(answerer.messages.size(), 1u);
    EXPECT_EQ(answerer.messages[0].title, row.title);
    EXPECT_TRUE(answerer.messages[0].text.startsWith(row.messageStart))
        << answerer.messages[0].text.toStdString();
    EXPECT_TRUE(answerer.messages[0].windowVisible) << "the window closed before its message";
    EXPECT_THAT(endStatuses, ElementsAre(row.endStatus))
        << "the close was lost or ended it wrongly";
    if (row.fileAfter) {
        EXPECT_EQ(ReadFileBytes(path), *row.fileAfter) << "the file work was cut off";
    }
}

fs::path UpdatedProgramIn(const fs::path& dir) {
    WriteFileBytes(dir / "patched.exe", MakePatchedImage());
    return dir / "patched.exe";
}

INSTANTIATE_TEST_SUITE_P(
    WindowTest, ClosedDuringUpdate,
    ::testing::Values(
        CloseDuringUpdate{"Completed", [](const fs::path& dir) { return dir / "Corvane.exe"; },
                          "Corvane 2000", kComplete, 0, false, MakePatchedImage()},
        CloseDuringUpdate{"AlreadyUpdated", UpdatedProgramIn, "Corvane 2000", kTextMissing, 0,
                          false, MakePatchedImage()},
        CloseDuringUpdate{"InvalidPath", [](const fs::path& dir) { return dir / "missing.exe"; },
                          "Error", kInvalidPath, 0, false, std::nullopt},
        CloseDuringUpdate{"Failed", [](const fs::path& dir) { return dir / "Corvane.exe"; },
                          "Error", "Could not ", 1, true, MakeUnpatchedImage()}),
    [](const ::testing::TestParamInfo<CloseDuringUpdate>& info) { return info.param.name; });

// With the window's own way to end: the program's event loop is left with
// a failure status.
TEST(WindowEnd, AFailureTheUpdateDoesNotHandleIsReportedAndEndsTheProgramWithFailure) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    frmMain window;
    window.show();
    FindControl<QLineEdit>(window, "txtFilePath")
        ->setText(QString::fromStdString(program.string()));
    MessageAnswerer answerer(window);
    auto* button = FindControl<QPushButton>(window, "cmdUpdate");
    QTimer::singleShot(0, button, [button] { QTest::mouseClick(button, Qt::LeftButton); });
    // A deadline, so that a program that never ends fails instead of hanging.
    const int kNeverEnded = -1000;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(kNeverEnded); });
    deadline.start(60'000);

    int status = 0;
    {
        const FileSizeLimit limit(1000);
        status = QApplication::exec();
    }

    EXPECT_NE(status, 0);
    EXPECT_NE(status, kNeverEnded);
    ASSERT_EQ(answerer.messages.size(), 1u);
    const std::string report = answerer.messages[0].text.toStdString();
    EXPECT_THAT(report, HasSubstr(program.string()));
    EXPECT_THAT(report, HasSubstr("write the updated copy of the file"));
    EXPECT_THAT(report, HasSubstr("File too large"));
    EXPECT_EQ(ReadFileBytes(program), MakeUnpatchedImage());
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe"));
}

} // namespace
