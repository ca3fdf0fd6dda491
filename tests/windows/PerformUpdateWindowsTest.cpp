// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The update on Windows paths: devices, wild cards, names that are no UTF-8, pipes.
#include "patch/PerformUpdate.h"
#include "patch/PerformUpdateTest.h"
#include "support/ExpectedMessages.h"
#include "support/ProgramImages.h"
#include "support/RecordingNotifier.h"
#include "support/TestFolder.h"
#include "support/UpdateOutcome.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <windows.h>

using corvane::PerformUpdate;
using namespace corvane::test;
using ::testing::ElementsAre;

namespace corvane::test {

// The Windows rows need nothing in the folder beyond "folder".
void MakeSpecialEntries(const std::filesystem::path&) {}

} // namespace corvane::test

namespace {

INSTANTIATE_TEST_SUITE_P(
    Windows, InvalidPathTest,
    ::testing::Values(InvalidPath{"NulDevice", "NUL"}, InvalidPath{"Console", "CON"},
                      InvalidPath{"DeviceInAFolder", "<dir>\\folder\\NUL"},
                      InvalidPath{"DeviceNamespace", "\\\\.\\NUL"},
                      InvalidPath{"WildCard", "<dir>\\*.exe"},
                      InvalidPath{"NotUtf8", "<dir>\\\xff.exe"},
                      // Under Wine, a view of the kernel's state (a
                      // missing drive elsewhere).
                      InvalidPath{"KernelFileUnderWine", "Z:\\proc\\self\\status"}),
    [](const ::testing::TestParamInfo<InvalidPath>& info) { return info.param.name; });

// A server end of a named pipe that nobody serves: a client that opened it
// and read would wait for ever.
TEST(PerformUpdate, RefusesANamedPipeWithoutWaiting) {
    const std::string name = "\\\\.\\pipe\\corvane-test-" + std::to_string(::GetCurrentProcessId());
    const HANDLE server = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                             4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);

    RecordingNotifier notifier;
    PerformUpdate(name, notifier);

    EXPECT_THAT(notifier.calls, ElementsAre(kWaitOn, kPump, kWaitOff, kShowInvalidPath));
    ::CloseHandle(server);
}

// What an update killed on its way left beside the program: the next update
// removes the copies of the program (English, Dutch), also when it finds the
// program updated already, and leaves anything else, and a copy that another
// program holds open.
class LeftoversOnWindows : public ::testing::TestWithParam<bool> {};

TEST_P(LeftoversOnWindows, OnlyCopiesOfTheProgramAreRemoved) {
    const bool programUpdated = GetParam();
    const ProgramFolder dir(programUpdated ? MakePatchedImage() : MakeUnpatchedImage());
    WriteFileBytes(dir / ".corvane-english1", MakeUnpatchedImage());
    WriteFileBytes(dir / ".corvane-dutch001", MakePatchedImage());
    WriteFileBytes(dir / ".corvane-notacopy", "partial content");
    WriteFileBytes(dir / ".corvane-heldone1", MakeUnpatchedImage());
    const HANDLE held = ::CreateFileW((dir / ".corvane-heldone1").c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    EXPECT_EQ(OutcomeOfUpdate(dir.program()), programUpdated ? kWaitOff : kEndProgram);
    ::CloseHandle(held);
    EXPECT_TRUE(ReadFileBytes(dir.program()) == MakePatchedImage());
    EXPECT_THAT(EntriesOf(dir.path()),
                ElementsAre(".corvane-heldone1", ".corvane-notacopy", "Corvane.exe"));
}

INSTANTIATE_TEST_SUITE_P(Leftovers, LeftoversOnWindows, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "ProgramUpdatedAlready" : "ProgramToUpdate");
});

// The program file itself may have a name of the temporary pattern.
TEST(LeftoversOnWindows, AProgramUnderATemporaryNameIsUpdatedNotRemoved) {
    const TempDir dir;
    const std::filesystem::path program = dir / ".corvane-abcdefgh";
    WriteFileBytes(program, MakeUnpatchedImage());

    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre(".corvane-abcdefgh"));
}

} // namespace
