// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Whether an X server has a top-level window with a given title.
#pragma once

#include <string_view>

namespace corvane {

// Whether the X server displayName (nullptr: the one in DISPLAY) has a top-level
// client window whose _NET_WM_NAME or WM_NAME is exactly title, byte for byte.
// A server that cannot be reached has none.
bool X11HasWindowTitled(const char* displayName, std::string_view title);

} // namespace corvane
