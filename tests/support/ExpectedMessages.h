// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// What the program says, as the tests expect it: the window's titles, the
// update's messages and the calls an update makes on a RecordingNotifier. A
// text the program keeps in a header comes from there; the update keeps its
// messages to itself, so they are spelled out here, once.
#pragma once

#include "WindowDesign.h"

#include <string>

namespace corvane::test {

// The title the window is designed with, and the one it runs under: the
// start-up guard adds a blank to it, and a second copy looks for that title.
inline const std::string kDesignedTitle{design::kWindowTitle};
inline const std::string kRunningTitle = "[_ Corvane 2000 _| ";
// What a second copy says before it ends.
inline const std::string kRefusalMessage{design::kRefusalMessage};

// The update's messages and the titles of their boxes.
inline const std::string kProgramTitle = "Corvane 2000";
inline const std::string kErrorTitle = "Error";
inline const std::string kInvalidPathMessage =
    "File Path is Invalid.  Enter correct path and try again.";
inline const std::string kTextMissingMessage =
    "Can not update now.  Program has already been updated or File Path is invalid.";
inline const std::string kCompleteMessage = "Update is complete!";

// The calls of an update on a RecordingNotifier, as it records them.
inline const std::string kWaitOn = "SetWaitNoticeVisible(true)";
inline const std::string kWaitOff = "SetWaitNoticeVisible(false)";
inline const std::string kPump = "PumpEvents()";
inline const std::string kShowInvalidPath =
    "ShowMessage(" + kErrorTitle + ": " + kInvalidPathMessage + ")";
inline const std::string kShowTextMissing =
    "ShowMessage(" + kProgramTitle + ": " + kTextMissingMessage + ")";
inline const std::string kShowComplete =
    "ShowMessage(" + kProgramTitle + ": " + kCompleteMessage + ")";
// The last call of an update that completed.
inline const std::string kEndProgram = "EndProgram()";

} // namespace corvane::test
