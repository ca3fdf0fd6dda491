// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// An update in place killed just before each of its writes and syncs, on a
// program that holds a Dutch text of each row before its English one and a
// second copy of each English text after it: whatever the kill left, the
// next run leaves exactly the bytes of an uninterrupted update.
#include "SystemCallFaults.h"
#include "UpdateOutcome.h"
#include "patch/ByteReplace.h"
#include "support/ChildProcess.h"
#include "support/ExpectedMessages.h"
#include "support/ProgramImages.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>

using namespace corvane::test;

namespace fs = std::filesystem;

namespace {

constexpr const char* kRecordAttribute = "user.corvane.in-place";

const std::string& Original() {
    static const std::string image = [] {
        const auto english = WideSearchTexts();
        const auto dutch = WideReplacementTexts();
        std::vector<Placement> texts;
        for (std::size_t row = 0; row < english.size(); ++row) {
            texts.push_back({200 + 2000 * row, dutch[row]});
            texts.push_back({1001 + 2000 * row, english[row]});
            texts.push_back({9000 + 1000 * row, english[row]});
        }
        return MakeProgramImage(16384, texts);
    }();
    return image;
}

// What an uninterrupted update makes of Original().
const std::string& Updated() {
    static const std::string image = [] {
        std::string bytes = Original();
        EXPECT_TRUE(corvane::ReplaceFirstOccurrences(WidenedPatchTable(),
                                                     std::span(bytes.data(), bytes.size())));
        return bytes;
    }();
    return image;
}

// How an update in a child process ended: its exit status.
constexpr int kCompleteStatus = 0;
constexpr int kTextMissingStatus = 1;

bool HasRecord(const fs::path& program) {
    return ::getxattr(program.c_str(), kRecordAttribute, nullptr, 0) >= 0;
}

// Where the update in place is killed: just before this call on the file,
// after skip of them went ahead (the first sync is the record's).
struct KillPoint {
    const char* name;
    SystemCall call;
    int skip;
};

void PrintTo(const KillPoint& point, std::ostream* out) {
    *out << point.name;
}

// A folder the updater may not write (it runs as an ordinary user), or a
// full disk (tmpfs): each sends the update into the file itself.
enum class NoCopy { FolderNotWritable, DiskFull };

const char* NameOf(NoCopy noCopy) {
    return noCopy == NoCopy::DiskFull ? "DiskFull" : "FolderNotWritable";
}

void PrintTo(NoCopy noCopy, std::ostream* out) {
    *out << NameOf(noCopy);
}

class InPlaceKilled : public ::testing::TestWithParam<std::tuple<NoCopy, KillPoint>> {};

TEST_P(InPlaceKilled, TheNextRunLeavesExactlyTheUpdatedFile) {
    const auto& [noCopy, point] = GetParam();
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to take the folder's write right from the updater or to "
                        "mount a tmpfs";
    }
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0); // the ordinary user reaches the file
    fs::path parent = dir.path();
    struct Unmount {
        std::optional<fs::path> where;
        ~Unmount() {
            if (where) {
                ::umount2(where->c_str(), MNT_DETACH);
            }
        }
    } unmount;
    if (noCopy == NoCopy::DiskFull) {
        parent = dir / "disk";
        fs::create_directory(parent);
        ASSERT_EQ(::mount("tmpfs", parent.c_str(), "tmpfs", 0, "size=256k"), 0);
        unmount.where = parent;
    }
    const ProgramFolder install(parent, Original());
    const fs::path program = install.program();
    if (noCopy == NoCopy::DiskFull) {
        // A file takes every block that is left.
        const fs::path filler = parent / "filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        EXPECT_EQ(errno, ENOSPC);
        ::close(fd);
    } else {
        ASSERT_EQ(::chmod(program.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(install.path().c_str(), 0555), 0);
    }
    // Runs the update in a child of its own, as an ordinary user where the
    // folder is not writable: its exit status says how it ended.
    const bool asUser = noCopy == NoCopy::FolderNotWritable;
    const auto update = [&program, asUser] {
        ChildProcess child([&program, asUser] {
            if (asUser &&
                (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
                return 4;
            }
            RecordingNotifier notifier;
            corvane::PerformUpdate(program.string(), notifier);
            return notifier.calls.size() < 3               ? 3
                   : notifier.calls[2] == kShowComplete    ? kCompleteStatus
                   : notifier.calls[2] == kShowTextMissing ? kTextMissingStatus
                                                           : 3;
        });
        return child.WaitStatus();
    };

    {
        ArmedFault killer({.call = point.call,
                           .folder = install.path(),
                           .error = 0,
                           .before = [] { ::raise(SIGKILL); },
                           .skip = point.skip,
                           .failures = 0});
        const int status = update();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the update was not killed there, status " << status;
    }
    const std::string left = ReadFileBytes(program);
    ASSERT_TRUE(left != Original() || HasRecord(program)) << "killed before its first write";
    EXPECT_TRUE(HasRecord(program)) << "a file written part-way without its record";

    const int status = update();
    EXPECT_TRUE(ReadFileBytes(program) == Updated()) << "not the updated file";
    // Killed after its last write, the update had written it all.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), left == Updated() ? kTextMissingStatus : kCompleteStatus);
    EXPECT_FALSE(HasRecord(program));
    std::vector<std::string> entries = EntriesOf(install.path());
    std::erase(entries, "filler");
    EXPECT_EQ(entries, std::vector<std::string>{kProgramFileName});
}

INSTANTIATE_TEST_SUITE_P(
    HalfUpdate, InPlaceKilled,
    ::testing::Combine(::testing::Values(NoCopy::FolderNotWritable, NoCopy::DiskFull),
                       ::testing::Values(KillPoint{"BeforeRow1", SystemCall::Pwrite, 0},
                                         KillPoint{"BeforeRow2", SystemCall::Pwrite, 1},
                                         KillPoint{"BeforeRow3", SystemCall::Pwrite, 2},
                                         KillPoint{"BeforeRow4", SystemCall::Pwrite, 3},
                                         KillPoint{"Row1NotSynced", SystemCall::Fsync, 1},
                                         KillPoint{"Row4NotSynced", SystemCall::Fsync, 4})),
    [](const auto& info) {
        return NameOf(std::get<0>(info.param)) + std::string(std::get<1>(info.param).name);
    });

// Where the file system keeps no record, a file with row 1's English text
// twice is not written in place: a stop after row 1 would leave a file that
// the next run, finding no record, would update at the second copy.
TEST(HalfUpdate, WithoutARecordAFileWithAnEnglishTextTwiceIsNotWrittenInPlace) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to take the folder's write right from the updater";
    }
    const ProgramFolder install(Original());
    const fs::path program = install.program();
    ASSERT_EQ(::chmod(program.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(install.path().c_str(), 0555), 0);
    ArmedFault noRecord({.call = SystemCall::Fsetxattr,
                         .folder = install.path(),
                         .error = ENOTSUP,
                         .before = {},
                         .skip = 0,
                         .failures = -1});
    const std::string report = RunWithoutRootRights([&program] {
        RecordingNotifier notifier;
        return corvane::PerformUpdateOrReport(program.string(), notifier).value_or("no report");
    });
    EXPECT_EQ(report, "Could not write the changes into the file \"" + program.string() +
                          "\": An English text stands twice in the file, and the record that "
                          "lets the next run finish an update stopped part-way cannot be kept "
                          "with it (Operation not supported).\n\nThe file has not been changed.");
    ExpectUnchangedAndAlone(program, Original(), 0666);
}

} // namespace
