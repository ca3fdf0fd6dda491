// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The update on POSIX paths: special files, links, permissions.
#include "PerformUpdateTest.h"
#include "patch/PerformUpdate.h"
#include "support/ChildProcess.h"
#include "support/ProgramImages.h"
#include "support/RecordingNotifier.h"
#include "support/TestFolder.h"
#include "support/UpdateOutcome.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using corvane::PerformUpdate;
using namespace corvane::test;
using ::testing::ElementsAre;

namespace fs = std::filesystem;

namespace corvane::test {

void MakeSpecialEntries(const fs::path& dir) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir / "folder", dir / "link-to-folder");
    fs::create_symlink(dir / "missing", dir / "dangling-link");
    fs::create_symlink("link-loop", dir / "link-loop");
    // The socket file stays when its descriptor is closed; nothing answers on it.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    (dir / "socket").string().copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(sock);
}

} // namespace corvane::test

namespace {

INSTANTIATE_TEST_SUITE_P(
    Posix, InvalidPathTest,
    ::testing::Values(InvalidPath{"LinkToFolder", "<dir>/link-to-folder"},
                      InvalidPath{"DanglingLink", "<dir>/dangling-link"},
                      InvalidPath{"LinkToItself", "<dir>/link-loop"},
                      // opening it for reading would wait for a writer
                      InvalidPath{"Fifo", "<dir>/fifo"}, InvalidPath{"Socket", "<dir>/socket"},
                      InvalidPath{"Device", "/dev/null"},
                      InvalidPath{"NulInPath", std::string("/etc/hostname\0.exe", 18)}),
    [](const ::testing::TestParamInfo<InvalidPath>& info) { return info.param.name; });

TEST(PerformUpdate, RefusesAFileItMayNotRead) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    fs::permissions(program, fs::perms::owner_write);
    fs::permissions(dir.path(), fs::perms::others_exec, fs::perm_options::add);

    const std::string calls = RunWithoutRootRights([&program] {
        RecordingNotifier notifier;
        PerformUpdate(program.string(), notifier);
        std::string joined;
        for (const std::string& call : notifier.calls) {
            joined += call + "\n";
        }
        return joined;
    });
    EXPECT_EQ(calls, std::string(kWaitOn) + "\n" + kPump + "\n" + kWaitOff + "\n" +
                         kShowInvalidPath + "\n");
    // Readable again, also when the test itself does not run as root.
    fs::permissions(program, fs::perms::owner_read, fs::perm_options::add);
    EXPECT_EQ(ReadFileBytes(program), MakeUnpatchedImage());
}

TEST(PerformUpdate, KeepsPermissionBitsAndSymlinks) {
    TempDir dir;
    fs::create_directory(dir / "install");
    const fs::path program = dir / "install" / "Corvane.exe";
    const fs::path link = dir / "Corvane-link.exe";
    WriteFileBytes(program, MakeUnpatchedImage());
    ASSERT_EQ(::chmod(program.c_str(), 0751), 0);
    fs::create_symlink(program, link);

    RecordingNotifier notifier;
    PerformUpdate(link.string(), notifier);

    EXPECT_THAT(notifier.calls, ElementsAre(kWaitOn, kPump, kShowComplete, kEndProgram));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), program);
    EXPECT_EQ(ReadFileBytes(program), MakePatchedImage());
    struct stat status {};
    ASSERT_EQ(::stat(program.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0751u);
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane-link.exe", "install"));
    EXPECT_THAT(EntriesOf(dir / "install"), ElementsAre("Corvane.exe"));
}

// Without /proc the file cannot be reopened safely: like every failure of
// the open, that is an invalid path, and the window waits for another try.
TEST(PerformUpdate, AFileThatCannotBeOpenedWithoutProcIsAnInvalidPath) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to unmount /proc in a mount namespace of its own";
    }
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();

    // /proc made private first, so that its unmount stays in this
    // namespace; "/" may be no mount point at all (in a chroot).
    const std::string noNamespace = "no mount namespace without /proc here: ";
    const std::string outcome = RunInChildProcess([&]() -> std::string {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/proc", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::umount2("/proc", MNT_DETACH) != 0) {
            return noNamespace + std::strerror(errno);
        }
        return OutcomeOfUpdate(program);
    });
    if (outcome.starts_with(noNamespace)) {
        GTEST_SKIP() << outcome;
    }

    EXPECT_EQ(outcome, kShowInvalidPath);
    EXPECT_EQ(ReadFileBytes(program), MakeUnpatchedImage());
    // With /proc, the next try updates it.
    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
}

} // namespace
