// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The designed window, as both programs draw it: texts, places in twips,
// fonts, colours and tab order. The Linux (Qt) and the Windows (Win32) window
// read it from here, so the two cannot drift apart.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace corvane::design {

// 15 twips make one device-independent pixel (1/96 inch).
inline constexpr int kTwipsPerPixel = 15;

inline constexpr std::string_view kWindowTitle = "[_ Corvane 2000 _|";
inline constexpr int kClientWidthTwips = 6705;
inline constexpr int kClientHeightTwips = 2730;

struct Rgb {
    int red, green, blue;
    friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};
inline constexpr Rgb kBlue{0, 0, 255};

struct FontDesign {
    std::string_view family; // empty: the toolkit's default font for the control
    double points;
    bool bold;
};

enum class ControlKind { Label, TextField, PushButton };

struct ControlDesign {
    std::string_view name;
    ControlKind kind;
    std::string_view text;
    int left, top, width, height; // twips, inside the client area
    FontDesign font;
    bool blueText; // else the default colour
    bool visibleAtStart;
};

// In tab order: the labels take no focus, so Tab moves between the path
// field and the button. The prompt comes right before the path field:
// Windows screen readers name a field by the label made just before it, and
// the Windows window makes its controls in this order.
inline constexpr std::array<ControlDesign, 5> kControls{{
    {"Label2",
     ControlKind::Label,
     "Corvane 2000 Dutch Language Patch",
     840,
     120,
     5415,
     495,
     {"Courier New", 11.25, true},
     true,
     true},
    {"Label4",
     ControlKind::Label,
     "Please Enter the Path of the Corvane Executable Program:",
     0,
     960,
     6735,
     375,
     {"Courier New", 8.25, false},
     true,
     true},
    {"txtFilePath",
     ControlKind::TextField,
     "C:\\Program Files\\Corvane\\Corvane.exe",
     240,
     1440,
     6255,
     375,
     {"Courier New", 9.75, false},
     false,
     true},
    {"cmdUpdate",
     ControlKind::PushButton,
     "Perform Update",
     2280,
     2160,
     1935,
     375,
     {"", 0, false},
     false,
     true},
    {"lblWait",
     ControlKind::Label,
     "Please Wait...",
     4560,
     2160,
     2055,
     255,
     {"MS Sans Serif", 12, true},
     false,
     false},
}};

// Where the named control stands in kControls, found at compile time.
consteval std::size_t ControlIndex(std::string_view name) {
    for (std::size_t index = 0; index < kControls.size(); ++index) {
        if (kControls[index].name == name) {
            return index;
        }
    }
    throw "no such control"; // only reachable at compile time with a wrong name
}

consteval const ControlDesign& Control(std::string_view name) {
    return kControls[ControlIndex(name)];
}

// The messages of the window and the start-up guard.
inline constexpr std::string_view kRefusalMessage =
    "Corvane 2000 should not be running at this time.";

} // namespace corvane::design
