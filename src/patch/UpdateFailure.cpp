// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The words of a failure report, made from its step in one place.
#include "UpdateFailure.h"

#include <utility>

namespace corvane {

std::string_view StepWords(UpdateStep step) {
    switch (step) {
    case UpdateStep::Open:
        return "open the file for reading";
    case UpdateStep::Read:
        return "read the file";
    case UpdateStep::Create:
        return "create the updated copy of the file";
    case UpdateStep::Write:
        return "write the updated copy of the file";
    case UpdateStep::Sync:
        return "save the updated copy of the file to disk";
    case UpdateStep::Swap:
        return "put the updated copy in place of the file";
    case UpdateStep::WriteInPlace:
        return "write the changes into the file";
    case UpdateStep::SyncInPlace:
        return "save the changed file to disk";
    }
    return "update the file";
}

UpdateFailure::UpdateFailure(std::string path, UpdateStep step, std::string reason, FileState state)
    : std::runtime_error("Could not " + std::string(StepWords(step)) + " \"" + path +
                         "\": " + reason),
      path_(std::move(path)), step_(step), reason_(std::move(reason)), state_(state) {}

} // namespace corvane
