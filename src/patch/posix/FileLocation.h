// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Where a typed path leads on Linux, found from descriptors.
#pragma once

#include "patch/posix/UniqueFd.h"

#include <optional>
#include <string>

namespace corvane {

// What a path leads to: the folder that really holds it, its name there, and
// what that name held when it was opened (O_PATH, without following it: no
// device is opened and no FIFO waited for). The name is no symbolic link.
struct FileLocation {
    UniqueFd folder; // O_PATH
    std::string name;
    UniqueFd entry; // O_PATH
};

// Looks path up once: a Windows path in the user's Wine prefix
// (FindInWinePrefix), any other as the system does. The folders on the way
// are resolved by the kernel in one open; links in the last component are
// followed here, each from the folder that holds it, so that the folder of
// the file is an open descriptor, never a path to look up again (nor to
// read back: a real path may be longer than the kernel will name). None when
// nothing is there, or when the links go round more often than the system
// allows.
std::optional<FileLocation> LocateFile(const std::string& path);

} // namespace corvane
