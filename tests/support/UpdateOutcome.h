// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// How an update ended, as one comparable text, on every platform.
#pragma once

#include "patch/PerformUpdate.h"
#include "patch/UpdateFailure.h"
#include "support/RecordingNotifier.h"

#include <filesystem>
#include <string>

namespace corvane::test {

// The end of a failure's outcome: nothing when the file is unchanged.
inline std::string StateSuffix(const UpdateFailure& failure) {
    switch (failure.state()) {
    case FileState::Unchanged:
        return "";
    case FileState::MayBePartlyChanged:
        return "|may be partly changed";
    case FileState::UpdatedButNotSaved:
        return "|updated but not saved";
    }
    return "|?";
}

// How an update of the file at path ended: "path|operation|reason" for a
// failure that left the file unchanged, "path|operation|reason|may be partly
// changed" for one that may not have, or the last call it made on the notifier.
inline std::string OutcomeOfUpdate(const std::string& path) {
    RecordingNotifier notifier;
    try {
        PerformUpdate(path, notifier);
    } catch (const UpdateFailure& failure) {
        const std::string expectedWords = "Could not " + std::string(failure.operation()) + " \"" +
                                          failure.path() + "\": " + failure.reason();
        if (failure.what() != expectedWords) {
            return std::string("a report in other words: ") + failure.what();
        }
        return failure.path() + "|" + std::string(failure.operation()) + "|" + failure.reason() +
               StateSuffix(failure);
    }
    return notifier.calls.empty() ? "no calls" : notifier.calls.back();
}

inline std::string OutcomeOfUpdate(const char* path) {
    return OutcomeOfUpdate(std::string(path));
}

inline std::string OutcomeOfUpdate(const std::filesystem::path& program) {
    return OutcomeOfUpdate(program.string());
}

} // namespace corvane::test
