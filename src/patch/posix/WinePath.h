// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Windows paths on Linux: where Wine would find the file a path like
// "C:\Program Files\..." names, in the user's Wine prefix.
#pragma once

#include "patch/posix/UniqueFd.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Whether path is a Windows path: a drive letter, a colon, then \ or /.
bool IsWindowsPath(std::string_view path);

// The Wine prefix of this user: $WINEPREFIX when set and not empty, else
// .wine in the home folder ($HOME, else the home of the user's passwd entry).
// None when there is no such prefix that belongs to this user (Wine refuses
// a prefix owned by another user, and so does the patch).
std::optional<std::string> WinePrefix();

// Where a Windows path leads in the prefix: the folder that holds its last
// part, reached by opening one folder after the other from the prefix, and
// the name of that part in it (as the folder spells it; a link there is not
// followed yet).
struct WineLocation {
    UniqueFd folder; // O_PATH
    std::string name;
};

// Finds the file a Windows path names as Wine finds it: the drive through
// the prefix's dosdevices/<letter>: link, each component matched exactly,
// else without regard to case (see FoldCase); "." and empty components
// skipped, ".." going up without passing the drive's root. Every folder is
// opened from the one before it, starting at the prefix folder whose owner
// was checked, so no path is looked up twice. None when path is not a
// Windows path or when the prefix, the drive or a component is not there.
// Only reads folders.
std::optional<WineLocation> FindInWinePrefix(const std::string& path);

// A name with its letters folded to one case, as names are compared when
// case does not count: Unicode simple case folding of UTF-8 for ASCII,
// Latin-1 Supplement, Latin Extended-A, Greek and Coptic, Cyrillic and
// Cyrillic Supplement. Other characters and bytes that are not UTF-8 stay
// as they are.
std::string FoldCase(std::string_view name);

} // namespace corvane
