// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// A failure of the file system during the update: the path, the step and the system's reason.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane {

// The steps of the update that can fail in a way the update does not handle.
enum class UpdateStep {
    Open,         // opening the file that was found to be a regular file
    Read,         // reading its content
    Create,       // making the new file beside it
    Write,        // writing the new content
    Sync,         // getting the new content onto the disk
    Swap,         // putting the new file in the place of the old one
    WriteInPlace, // writing the changed bytes into the file itself
    SyncInPlace,  // getting those bytes onto the disk
};

// The words of a report for a step: "Could not <words> "<path>": <reason>".
std::string_view StepWords(UpdateStep step);

// What a failed update left of the program file.
enum class FileState {
    Unchanged,          // every byte as it was: nothing was written, or all was undone
    MayBePartlyChanged, // the old bytes could not all be written back
    // The name holds the new content, but the system did not confirm that
    // the folder's new entry is on the disk: a power cut may bring back the
    // old content (whole).
    UpdatedButNotSaved,
};

// A file step of the update failed in a way the update does not handle.
class UpdateFailure : public std::runtime_error {
public:
    // reason: the system's own words for what went wrong.
    UpdateFailure(std::string path, UpdateStep step, std::string reason,
                  FileState state = FileState::Unchanged);

    const std::string& path() const { return path_; }
    UpdateStep step() const { return step_; }
    std::string_view operation() const { return StepWords(step_); }
    const std::string& reason() const { return reason_; }
    FileState state() const { return state_; }

private:
    std::string path_;
    UpdateStep step_;
    std::string reason_;
    FileState state_;
};

} // namespace corvane
