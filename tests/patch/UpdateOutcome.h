// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// How an update ended, as one comparable text, and the checks on POSIX that a
// file was left alone.
#pragma once

#include "support/TestFolder.h"
#include "support/UpdateOutcome.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace corvane::test {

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
