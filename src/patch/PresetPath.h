// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Where the path field looks for the program when the window opens.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace corvane {

// Where Windows puts Corvane 2000, a 32-bit program, on a 64-bit system, and
// where Wine puts it in its default (64-bit) prefix: the designed preset's
// place there.
inline constexpr std::string_view kProgramFilesX86Path =
    "C:\\Program Files (x86)\\Corvane\\Corvane.exe";

// The program's place inside a Program Files folder.
inline constexpr std::string_view kPathInProgramFiles = "Corvane\\Corvane.exe";

// The path the field shows at start: the first of candidates that names a
// regular file, else the first candidate (the designed preset). Each
// candidate is asked exactly as a typed path is when the update starts,
// through TargetFile::Open (which on Linux also finds a Windows path in the
// Wine prefix), so the look-up opens, follows and creates nothing more than
// a typed path would; a candidate that cannot be opened, for whatever
// reason, is not there. candidates must not be empty.
std::string FindPresetPath(std::span<const std::string> candidates);

} // namespace corvane
