// How an update ended, as one comparable text, and the checks that a file was left alone.
#pragma once

#include "patch/PerformUpdate.h"
#include "patch/UpdateFailure.h"
#include "support/RecordingNotifier.h"
#include "support/TestFolder.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace corvane::test {

// The end of a failure's outcome: nothing when the file is unchanged.
inline std::string StateSuffix(const UpdateFailure& failure) {
    return failure.state() == FileState::Unchanged ? "" : "|may be partly changed";
}

// How an update of program ended: "path|operation|reason" for a failure that
// left the file unchanged, "path|operation|reason|may be partly changed" for
// one that may not have, or the last call it made on the notifier.
inline std::string OutcomeOfUpdate(const std::filesystem::path& program) {
    RecordingNotifier notifier;
    try {
        PerformUpdate(program.string(), notifier);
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

inline mode_t PermissionBitsOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// The program file holds exactly bytes, keeps its permission bits, and there
// is nothing beside it in its folder.
inline void ExpectUnchangedAndAlone(const std::filesystem::path& program, const std::string& bytes,
                                    mode_t permissionBits) {
    EXPECT_TRUE(ReadFileBytes(program) == bytes) << program << " was changed";
    EXPECT_EQ(PermissionBitsOf(program), permissionBits);
    EXPECT_THAT(EntriesOf(program.parent_path()),
                ::testing::ElementsAre(program.filename().string()));
}

} // namespace corvane::test
