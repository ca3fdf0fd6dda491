// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The contrast of two colours as WCAG 2 measures it, and the rule that picks
// each label's text colour from it.
#include "LabelColour.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>

using corvane::design::ContrastRatio;
using corvane::design::LabelTextColour;
using corvane::design::Rgb;

namespace corvane::design {
void PrintTo(const Rgb& colour, std::ostream* out) {
    *out << "rgb(" << colour.red << "," << colour.green << "," << colour.blue << ")";
}
} // namespace corvane::design

namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlue{0, 0, 255};
// The greys on either side of 4.5:1 against white.
constexpr Rgb kGreyJustReadable{0x76, 0x76, 0x76};
constexpr Rgb kGreyJustTooLight{0x77, 0x77, 0x77};

struct Pair {
    const char* name;
    Rgb one;
    Rgb other;
    double ratio;
};

class Contrast : public ::testing::TestWithParam<Pair> {};

TEST_P(Contrast, IsTheWcagRatioInEitherOrder) {
    const Pair& pair = GetParam();
    EXPECT_NEAR(ContrastRatio(pair.one, pair.other), pair.ratio, 0.005);
    EXPECT_DOUBLE_EQ(ContrastRatio(pair.one, pair.other), ContrastRatio(pair.other, pair.one));
}

INSTANTIATE_TEST_SUITE_P(
    , Contrast,
    ::testing::Values(Pair{"BlackOnWhite", kBlack, kWhite, 21.0},
                      Pair{"TheSameColour", kBlue, kBlue, 1.0},
                      Pair{"BlueOnWhite", kBlue, kWhite, 8.59},
                      Pair{"BlueOnBlack", kBlue, kBlack, 2.44},
                      Pair{"GreyJustReadable", kGreyJustReadable, kWhite, 4.54},
                      Pair{"GreyJustTooLight", kGreyJustTooLight, kWhite, 4.48},
                      // A channel in the dark range, where luminance is linear.
                      Pair{"DarkGreyOnBlack", Rgb{10, 10, 10}, kBlack, 1.06}),
    [](const auto& info) { return std::string(info.param.name); });

struct Scheme {
    const char* name;
    Rgb designed;
    Rgb background;
    Rgb desktopText;
    bool highContrast;
    Rgb drawn;
};

class LabelColour : public ::testing::TestWithParam<Scheme> {};

TEST_P(LabelColour, IsTheDesignedColourOnlyWhereItCanBeRead) {
    const Scheme& scheme = GetParam();
    EXPECT_EQ(LabelTextColour(scheme.designed, scheme.background, scheme.desktopText,
                              scheme.highContrast),
              scheme.drawn);
}

INSTANTIATE_TEST_SUITE_P(
    , LabelColour,
    ::testing::Values(
        Scheme{"BlueOnALightFace", kBlue, Rgb{240, 240, 240}, kBlack, false, kBlue},
        Scheme{"BlueOnTheClassicGreyFace", kBlue, Rgb{192, 192, 192}, kBlack, false, kBlue},
        Scheme{"BlueOnBlack", kBlue, kBlack, kWhite, false, kWhite},
        Scheme{"BlueOnADarkFace", kBlue, Rgb{49, 54, 59}, Rgb{252, 252, 252}, false,
               Rgb{252, 252, 252}},
        Scheme{"AtTheLimit", kGreyJustReadable, kWhite, kBlack, false, kGreyJustReadable},
        Scheme{"JustBelowTheLimit", kGreyJustTooLight, kWhite, kBlack, false, kBlack},
        // High contrast asks for the desktop's colours even where blue could be read.
        Scheme{"HighContrastOnWhite", kBlue, kWhite, kBlack, true, kBlack}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
