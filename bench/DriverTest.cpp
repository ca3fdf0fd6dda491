// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The measuring driver exits 0 only when the update completed, as bench/compare relies on.
#include "support/ChildProcess.h"
#include "support/ProgramImages.h"
#include "support/TestFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

using namespace corvane::test;

namespace {

// Exit status of corvane-update-bench run with args, or -1 when it did not
// exit normally.
int RunDriver(std::vector<std::string> args) {
    args.insert(args.begin(), CORVANE_UPDATE_BENCH);
    const int status = ChildProcess(args).WaitStatus();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UpdateBenchDriver, ExitsZeroWhenTheUpdateCompleted) {
    TempDir dir;
    const auto file = dir / "Corvane.exe";
    WriteFileBytes(file, MakeUnpatchedImage());
    EXPECT_EQ(RunDriver({file.string()}), 0);
    EXPECT_EQ(ReadFileBytes(file), MakePatchedImage());
    EXPECT_EQ(EntriesOf(dir.path()), std::vector<std::string>{"Corvane.exe"});
}

TEST(UpdateBenchDriver, ExitsOneWhenTheUpdateDidNotComplete) {
    TempDir dir;
    const auto file = dir / "Corvane.exe";
    WriteFileBytes(file, MakePatchedImage());
    EXPECT_EQ(RunDriver({file.string()}), 1) << "already patched";
    EXPECT_EQ(ReadFileBytes(file), MakePatchedImage());
    EXPECT_EQ(RunDriver({(dir / "missing.exe").string()}), 1) << "missing";
    EXPECT_EQ(EntriesOf(dir.path()), std::vector<std::string>{"Corvane.exe"});
}

} // namespace
