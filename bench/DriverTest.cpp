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

TEST(UpdateBenchDriver, ExitsZeroOnlyWhenTheUpdateCompleted) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string content;
        int exitStatus;
        std::string contentAfter;
    };
    const Case cases[] = {
        {"unpatched", MakeUnpatchedImage(), 0, MakePatchedImage()},
        {"already patched", MakePatchedImage(), 1, MakePatchedImage()},
    };
    for (const Case& c : cases) {
        const auto file = dir / "Corvane.exe";
        WriteFileBytes(file, c.content);
        EXPECT_EQ(RunDriver({file.string()}), c.exitStatus) << c.what;
        EXPECT_EQ(ReadFileBytes(file), c.contentAfter) << c.what;
    }
    EXPECT_EQ(RunDriver({(dir / "missing.exe").string()}), 1);
    EXPECT_EQ(EntriesOf(dir.path()), std::vector<std::string>{"Corvane.exe"});
}

} // namespace
