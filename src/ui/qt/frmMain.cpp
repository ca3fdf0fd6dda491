// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The Linux program's window, built from the designed window in WindowDesign.h.
#include "frmMain.h"

#include "LabelColour.h"
#include "WindowDesign.h"
#include "corvane.xpm"
#include "patch/PerformUpdate.h"
#include "patch/PresetPath.h"
#include "ui/qt/AccessibleControls.h"
#include "ui/qt/TypedPath.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QRect>
#include <QRegion>
#include <QScreen>
#include <QShowEvent>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

namespace corvane {
namespace {

// The window is laid out in twips; 15 twips make one device-independent pixel.
QRect FromTwips(int left, int top, int width, int height) {
    constexpr int kPerPixel = design::kTwipsPerPixel;
    return {left / kPerPixel, top / kPerPixel, width / kPerPixel, height / kPerPixel};
}

QRect PlaceOf(const design::ControlDesign& control) {
    return FromTwips(control.left, control.top, control.width, control.height);
}

QString TextOf(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QColor ColourOf(design::Rgb colour) {
    return {colour.red, colour.green, colour.blue};
}

design::Rgb RgbOf(const QColor& colour) {
    return {colour.red(), colour.green(), colour.blue()};
}

QFont DesignFont(const design::FontDesign& design, QFont::StyleHint hint) {
    QFont font(TextOf(design.family));
    font.setPointSizeF(design.points);
    font.setBold(design.bold);
    font.setStyleHint(hint);
    return font;
}

// "Courier New" needs no help: fontconfig maps it to Liberation Mono, its
// metric-compatible stand-in. "MS Sans Serif" is an old bitmap font that
// Windows itself draws with "Microsoft Sans Serif", a plain sans serif close
// to Arial in width; Liberation Sans has Arial's widths, so the notice keeps
// its designed size where neither font is installed.
void SubstituteMissingFonts() {
    QFont::insertSubstitutions("MS Sans Serif", {"Microsoft Sans Serif", "Liberation Sans"});
}

enum class LabelRole { Text, Heading, Notification };

QLabel* MakeLabel(QWidget* window, const design::ControlDesign& design, QFont::StyleHint hint,
                  LabelRole role = LabelRole::Text) {
    auto* label = new QLabel(window);
    // Before the label has text, so that assistive technology never sees it
    // in another role.
    if (role == LabelRole::Heading) {
        MarkAsHeading(*label);
    } else if (role == LabelRole::Notification) {
        MarkAsNotification(*label);
    }
    label->setText(TextOf(design.text));
    label->setObjectName(TextOf(design.name));
    label->setGeometry(PlaceOf(design));
    label->setFont(DesignFont(design.font, hint));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    widget->setPalette(palette);
}

constexpr int kFailureExitStatus = 1;

// The default style marks the focused button by a thin outline that hardly
// differs from the unfocused one. This button also draws a frame of the
// button text's colour along its edge while it has the focus, and otherwise
// looks as the style draws it.
class CommandButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        if (!hasFocus()) {
            return;
        }
        constexpr int kFrameWidth = 2;
        QPainter painter(this);
        const QRect edge = rect();
        painter.setClipRegion(QRegion(edge) - QRegion(edge.adjusted(kFrameWidth, kFrameWidth,
                                                                    -kFrameWidth, -kFrameWidth)));
        painter.fillRect(edge, palette().color(QPalette::ButtonText));
    }
};

// A message line wider than this is broken, at a blank where one fits and
// anywhere else (a long path), so that the box fits small screens.
constexpr int kMessageLineWidth = 480;

// How many of the line's first characters fit the width; at least one.
qsizetype FittingLength(const QString& line, const QFontMetrics& metrics, int width) {
    qsizetype fits = 1;
    qsizetype tooLong = line.size() + 1;
    while (tooLong - fits > 1) {
        const qsizetype middle = fits + (tooLong - fits) / 2;
        (metrics.horizontalAdvance(line.left(middle)) <= width ? fits : tooLong) = middle;
    }
    // A surrogate pair stays together.
    if (fits < line.size() && line[fits].isLowSurrogate() && fits > 1) {
        --fits;
    }
    return fits;
}

// Breaks each line that is wider than the width. A break at a blank keeps
// the blank at the line's end, so taking the line breaks out gives the text
// back unchanged.
QString BreakLongLines(const QString& text, const QFontMetrics& metrics, int width) {
    QStringList lines;
    for (QString rest : text.split(QLatin1Char('\n'))) {
        while (metrics.horizontalAdvance(rest) > width) {
            const qsizetype fits = FittingLength(rest, metrics, width);
            const qsizetype blank = rest.lastIndexOf(QLatin1Char(' '), fits);
            const qsizetype cut = blank > 0 ? blank + 1 : fits;
            lines << rest.left(cut);
            rest = rest.mid(cut);
        }
        lines << rest;
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QIcon ProgramIcon() {
    return QIcon(QPixmap(corvane_icon_xpm));
}

frmMain::frmMain(EndAction endProgram) : endProgram_(std::move(endProgram)) {
    SubstituteMissingFonts();
    InstallAccessibleControls();
    MarkAsWindow(*this);

    setObjectName("frmMain");
    // A fixed single-line border: minimise and close boxes, no maximise box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(TextOf(design::kWindowTitle));
    // Screen readers name the window by what it is, not by its title, which
    // is kept for the start-up guard and would be read out sign by sign.
    setAccessibleName(TextOf(design::Control("Label2").text));
    setWindowIcon(ProgramIcon());

    // Created in tab order, which is also Qt's focus chain.
    Label2 = MakeLabel(this, design::Control("Label2"), QFont::TypeWriter, LabelRole::Heading);

    const design::ControlDesign& pathDesign = design::Control("txtFilePath");
    txtFilePath = new QLineEdit(TextOf(pathDesign.text), this);
    txtFilePath->setObjectName(TextOf(pathDesign.name));
    txtFilePath->setGeometry(PlaceOf(pathDesign));
    txtFilePath->setFont(DesignFont(pathDesign.font, QFont::TypeWriter));

    Label4 = MakeLabel(this, design::Control("Label4"), QFont::TypeWriter);
    // Assistive technology reads the prompt as the path field's name.
    Label4->setBuddy(txtFilePath);

    const design::ControlDesign& buttonDesign = design::Control("cmdUpdate");
    cmdUpdate = new CommandButton(TextOf(buttonDesign.text), this);
    cmdUpdate->setObjectName(TextOf(buttonDesign.name));
    cmdUpdate->setGeometry(PlaceOf(buttonDesign));
    // Not the window's default button: Enter in the path field starts
    // nothing. Enter on the focused button presses it, as Space does.
    cmdUpdate->setDefault(false);
    cmdUpdate->setAutoDefault(true);
    connect(cmdUpdate, &QPushButton::clicked, this, &frmMain::cmdUpdate_Click);

    // Announced when it shows, so that a screen reader's user hears that the update works.
    lblWait =
        MakeLabel(this, design::Control("lblWait"), QFont::SansSerif, LabelRole::Notification);
    lblWait->hide();
    ApplyLabelColours();

    setTabOrder(txtFilePath, cmdUpdate);
    txtFilePath->setFocus();

    // The client area, fixed in size and centred on the screen.
    QRect client = FromTwips(0, 0, design::kClientWidthTwips, design::kClientHeightTwips);
    setFixedSize(client.size());
    client.moveCenter(screen()->availableGeometry().center());
    setGeometry(client);
}

void frmMain::LookForProgram() {
    // On Linux both are Windows paths, found in the user's Wine prefix.
    const std::array<std::string, 2> candidates{std::string(design::Control("txtFilePath").text),
                                                std::string(kProgramFilesX86Path)};
    txtFilePath->setText(QString::fromStdString(FindPresetPath(candidates)));
}

void frmMain::ApplyLabelColours() {
    // Qt 6.4 does not tell whether the desktop asks for high contrast: the
    // contrast against the window's own background decides alone.
    const design::Rgb drawn =
        design::LabelTextColour(design::kBlue, RgbOf(palette().color(QPalette::Window)),
                                RgbOf(palette().color(QPalette::WindowText)), false);
    for (QLabel* label : {Label2, Label4}) {
        SetTextColour(label, ColourOf(drawn));
    }
}

void frmMain::changeEvent(QEvent* event) {
    // A new desktop palette (a dark or high-contrast scheme) while the window is open.
    if (event->type() == QEvent::PaletteChange) {
        ApplyLabelColours();
    }
    QWidget::changeEvent(event);
}

void frmMain::showEvent(QShowEvent* event) {
    // As in a dialog, the first key typed replaces the path the field holds
    // at start; a screen reader says it is selected. Restoring the window
    // from the task bar leaves the field as the user left it.
    if (!event->spontaneous()) {
        txtFilePath->selectAll();
    }
    QWidget::showEvent(event);
}

void frmMain::closeEvent(QCloseEvent* event) {
    // Never mid-write: the close waits for the update and its message.
    if (busy_) {
        closeRequested_ = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void frmMain::SetWaitNoticeVisible(bool visible) {
    lblWait->setVisible(visible);
}

void frmMain::PumpEvents() {
    QApplication::processEvents();
}

void frmMain::ShowMessage(const std::string& prompt, const std::string& title) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(title), QString(), QMessageBox::Ok,
                    this);
    box.setText(
        BreakLongLines(QString::fromStdString(prompt), box.fontMetrics(), kMessageLineWidth));
    // A path in a message is shown as typed, never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void frmMain::EndProgram() {
    End(EXIT_SUCCESS);
}

void frmMain::LeaveEventLoop(int exitStatus) {
    QCoreApplication::exit(exitStatus);
}

void frmMain::End(int exitStatus) {
    ended_ = true;
    endProgram_(exitStatus);
}

void frmMain::EndWithReport(const std::string& report) {
    ShowMessage(report, "Error");
    End(kFailureExitStatus);
}

void frmMain::cmdUpdate_Click() {
    // A click that was queued when the update let pending events run, or
    // one that comes after the end.
    if (busy_ || ended_) {
        return;
    }
    busy_ = true;
    // The field keeps the path as typed; "~/" means the home folder.
    const std::string path = PathFromTyped(txtFilePath->text()).toStdString();
    // A failure that the update does not handle is reported, and it ends the program.
    if (const std::optional<std::string> report = PerformUpdateOrReport(path, *this)) {
        EndWithReport(*report);
    }
    busy_ = false;
    // Closed during an update that left the window waiting: it ends as a close ends it.
    if (closeRequested_ && !ended_) {
        End(EXIT_SUCCESS);
    }
}

} // namespace corvane
