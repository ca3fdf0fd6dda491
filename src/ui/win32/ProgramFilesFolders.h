// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The Program Files folders of this Windows, wherever it is installed.
#pragma once

#include <string>
#include <vector>

namespace corvane {

// The folders Windows names for 32-bit programs (FOLDERID_ProgramFilesX86)
// and for programs of this process's own width (FOLDERID_ProgramFiles), in
// that order, as UTF-8; those it does not name are left out. On a Windows
// installed on another drive than C: they are not the literal "C:\Program
// Files" folders.
std::vector<std::string> ProgramFilesFolders();

} // namespace corvane
