// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The colour a label's text is drawn in, on either window: the designed
// colour only where it can still be read, else the desktop's text colour.
// Contrast is measured as WCAG 2 measures it (relative luminance).
#pragma once

#include "WindowDesign.h"

#include <algorithm>
#include <cmath>

namespace corvane::design {

// Text of normal size needs at least this contrast against its background.
inline constexpr double kMinimumTextContrast = 4.5;

// From 0 (black) to 1 (white), by how bright the eye finds each channel.
inline double RelativeLuminance(Rgb colour) {
    const auto linear = [](int channel) {
        const double value = channel / 255.0;
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) +
           0.0722 * linear(colour.blue);
}

// From 1 (the same brightness) to 21 (black and white), in either order.
inline double ContrastRatio(Rgb one, Rgb other) {
    const double first = RelativeLuminance(one);
    const double second = RelativeLuminance(other);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

// The designed colour where it keeps the minimum contrast against the
// background the label is drawn on, unless the desktop asks for high
// contrast; otherwise the desktop's own text colour for that background.
inline Rgb LabelTextColour(Rgb designed, Rgb background, Rgb desktopText, bool highContrast) {
    if (highContrast || ContrastRatio(designed, background) < kMinimumTextContrast) {
        return desktopText;
    }
    return designed;
}

} // namespace corvane::design
