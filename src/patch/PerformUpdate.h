// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The one entry into the engine for both programs' windows.
#pragma once

#include "UserNotifier.h"

#include <optional>
#include <string>

namespace corvane {

// What the button "Perform Update" does: replaces the four English texts of
// the program file at path by their Dutch texts and ends the program, or tells
// the user why it cannot and returns, having written nothing. A file that an
// update in place left half done (a power cut between its writes: each text
// English, Dutch, or torn between the two) is finished the same way.
//
// A file step that fails otherwise (read, create, write, sync, rename) throws
// UpdateFailure, with the wait notice still shown; the failure says whether
// the file is unchanged or, when an update in place could not write all the
// old bytes back, may be partly changed.
void PerformUpdate(const std::string& path, UserNotifier& notifier);

// PerformUpdate as a window runs it, where no exception may leave into its
// event loop: a failure the update does not handle comes back as the report
// the window shows before it ends the program; none when there was none.
std::optional<std::string> PerformUpdateOrReport(const std::string& path, UserNotifier& notifier);

} // namespace corvane
