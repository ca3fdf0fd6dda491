// The program file changes under the update: after it was opened, or while
// it is being read. The update must report it or refuse, and never hang,
// crash, write a file made of parts or write any other file.
#include "SystemCallFaults.h"
#include "UpdateOutcome.h"
#include "patch/TargetFile.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using corvane::TargetFile;
using corvane::UpdateFailure;
using namespace corvane::test;

namespace fs = std::filesystem;

namespace {

struct FileChange {
    std::string name;
    std::function<void(const fs::path&)> apply;
    // "operation|reason" of the failure.
    std::string expected;
};

void Replace(const fs::path& program, const std::function<void()>& makeNew) {
    fs::remove(program);
    makeNew();
}

// Once opened, the file is what the update reads and the only file it may
// replace: a name that another program changes meanwhile (even into a link
// to a file of its choice) is refused, and what it points at stays as it was.
TEST(FileChange, AfterTheOpenTheNameMustStillBeTheFileThatWasRead) {
    const std::string bystanderBytes = "the file another program points the name at";
    const std::string replaced = "put the updated copy in place of the file|"
                                 "The file was replaced by another while it was being updated";
    const FileChange changes[] = {
        {"removed", [](const fs::path& p) { fs::remove(p); }, replaced},
        {"replaced by a folder",
         [](const fs::path& p) { Replace(p, [&p] { fs::create_directory(p); }); }, replaced},
        {"replaced by a FIFO",
         [](const fs::path& p) { Replace(p, [&p] { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }); },
         replaced},
        {"replaced by a link to another file",
         [](const fs::path& p) {
             Replace(p, [&p] { fs::create_symlink(p.parent_path() / "bystander", p); });
         },
         replaced},
        {"replaced by another file",
         [](const fs::path& p) {
             Replace(p, [&p] { fs::copy_file(p.parent_path() / "bystander", p); });
         },
         replaced},
    };
    for (const FileChange& change : changes) {
        SCOPED_TRACE(change.name);
        TempDir dir;
        const fs::path program = dir / "Corvane.exe";
        WriteFileBytes(program, MakeUnpatchedImage());
        WriteFileBytes(dir / "bystander", bystanderBytes);

        // In a child with a deadline, so that a step that blocks fails the test.
        const std::string outcome = RunInChildProcess([&]() -> std::string {
            ::alarm(20);
            try {
                std::optional<TargetFile> file = TargetFile::Open(program.string());
                if (!file) {
                    return "not opened";
                }
                change.apply(program);
                corvane::TargetBytes target = file->Read();
                const std::string read(target.bytes().begin(), target.bytes().end());
                if (read != MakeUnpatchedImage()) {
                    return "read other bytes";
                }
                file->Replace(target.bytes(), {});
                return "replaced";
            } catch (const UpdateFailure& failure) {
                return (failure.path() == program.string() ? "" : "another path|") +
                       std::string(failure.operation()) + "|" + failure.reason();
            } catch (const std::exception& other) {
                return std::string("not an UpdateFailure: ") + other.what();
            }
        });
        EXPECT_EQ(outcome, change.expected);
        EXPECT_EQ(ReadFileBytes(dir / "bystander"), bystanderBytes);
        std::vector<std::string> expectedEntries{"bystander"};
        if (fs::exists(fs::symlink_status(program))) {
            expectedEntries.insert(expectedEntries.begin(), "Corvane.exe");
        }
        EXPECT_EQ(EntriesOf(dir.path()), expectedEntries) << "something was left beside the file";
    }
}

TEST(FileChange, WhileTheFileIsReadIsReportedAndNothingIsWritten) {
    const std::string shorter = MakeUnpatchedImage().substr(0, 3000);
    const std::string longer = MakeUnpatchedImage() + "more";
    const FileChange changes[] = {
        {"truncated", [&shorter](const fs::path& p) { WriteFileBytes(p, shorter); },
         "read the file|The file became shorter while it was read"},
        {"grown", [&longer](const fs::path& p) { WriteFileBytes(p, longer); },
         "read the file|The file grew while it was read"},
    };
    for (const FileChange& change : changes) {
        SCOPED_TRACE(change.name);
        TempDir dir;
        const fs::path program = dir / "Corvane.exe";
        WriteFileBytes(program, MakeUnpatchedImage());
        ASSERT_EQ(::chmod(program.c_str(), 0751), 0);

        // Another program changes the file after the update has learnt its
        // length, just before the bytes are read.
        ArmedFault armed({.call = SystemCall::Read,
                          .folder = dir.path(),
                          .error = 0,
                          .before = [&change, &program] { change.apply(program); }});
        EXPECT_EQ(OutcomeOfUpdate(program), program.string() + "|" + change.expected);
        EXPECT_GT(armed.calls(), 0) << "the file was never read";
        const std::string leftByTheOther = change.name == "truncated" ? shorter : longer;
        ExpectUnchangedAndAlone(program, leftByTheOther, 0751);
    }
}

} // namespace
