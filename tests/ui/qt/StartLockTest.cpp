// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The per-user start lock: one holder at a time, in a file of the user's own
// that no one else may open, and never a file someone else laid in its place.
#include "ui/qt/StartLock.h"

#include "support/TestFolder.h"

#include <QDir>
#include <QFile>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Builds StartLock objects on real files and checks the state each one reports and what is then on
// the disk. The fixture points XDG_RUNTIME_DIR at a private folder before each test, so the lock's
// path lies in that folder unless a test changes the variable. Two parameterised suites take rows
// whose function makes an unfit runtime folder, or lays something at the lock's own path. That
// function has to run before the StartLock is made, as the state is decided by what the lock finds
// there.
class StartLockTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Others must have no access: a runtime folder that a group may write is passed over, and
        // the lock would then lie elsewhere than the first test expects.
        fs::permissions(runtimeDir_.path(), fs::perms::owner_all);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir_.path().c_str()));
    }
    // The path is worked out again at each call, since it follows the environment of that moment.
    // encodeName gives the bytes that the file system calls take.
    fs::path LockPath() const { return QFile::encodeName(StartLock::LockPath()).toStdString(); }
    TempDir runtimeDir_;
};

TEST_F(StartLockTest, HasOneHolderAtATimeInAPrivateFile) {
    EXPECT_EQ(LockPath().parent_path(), runtimeDir_.path());
    // The optional lets the test end the first holder's life with reset() and go on in the same
    // scope.
    std::optional<StartLock> first;
    first.emplace();
    EXPECT_EQ(first->state(), StartLock::State::Held);
    struct stat status {};
    // lstat does not follow a link, so a symbolic link at the path would fail the S_ISREG check
    // instead of passing for its target.
    ASSERT_EQ(::lstat(LockPath().c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // The mask drops the file type and leaves the permission bits: 0600 is read and write for the
    // owner and nothing for group or others.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(status.st_uid, ::geteuid());

    // Both attempts come from one process, so the lock must keep holders apart there too. The
    // temporary is gone at the end of the line and must not release the first holder's lock.
    EXPECT_EQ(StartLock().state(), StartLock::State::HeldByAnother);
    first.reset();
    EXPECT_EQ(StartLock().state(), StartLock::State::Held);
}

TEST_F(StartLockTest, WithoutARuntimeFolderLiesInTheTemporaryFolderUnderTheUsersId) {
    // Undoes what SetUp set; the next test's SetUp sets it again.
    qunsetenv("XDG_RUNTIME_DIR");
    const QString path = StartLock::LockPath();
    EXPECT_TRUE(path.startsWith(QDir::tempPath() + QLatin1Char('/')));
    // The temporary folder is shared, so the id in the name keeps users apart: user 1000 gets a
    // file name with "1000" in it.
    EXPECT_TRUE(QFileInfo(path).fileName().contains(QString::number(::geteuid())));
}

struct ForeignRuntimeFolder {
    const char* name;
    // Makes what XDG_RUNTIME_DIR names, inside the test's folder.
    std::function<void(const fs::path& runtimeDir)> make;
    // Stands last with a default, so that a row any user can run leaves it out.
    bool needsRoot = false;
};

// GoogleTest finds this by argument-dependent lookup when it prints a row; without it the struct
// would be printed as raw bytes.
void PrintTo(const ForeignRuntimeFolder& row, std::ostream* out) {
    *out << row.name;
}

class StartLockBesideARuntimeFolder : public StartLockTest,
                                      public ::testing::WithParamInterface<ForeignRuntimeFolder> {};

// A runtime folder that is not the user's own private folder (as `su`
// without `-` leaves the caller's) is not used: the lock lies where it lies
// without one, and nothing is left in that folder.
TEST_P(StartLockBesideARuntimeFolder, IsNotMadeInARuntimeFolderThatIsNotTheUsersOwn) {
    if (GetParam().needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a folder of another user";
    }
    // Only a name so far: the row decides whether a folder, a file or nothing comes to lie there.
    const fs::path runtimeDir = runtimeDir_ / "runtime";
    GetParam().make(runtimeDir);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.c_str()));
    // A temporary folder of this test alone, where the lock is then held.
    const fs::path temporaryDir = runtimeDir_ / "tmp";
    fs::create_directory(temporaryDir);
    const QByteArray savedTemporaryDir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporaryDir.c_str()));
    // A destructor restores TMPDIR on every way out of the test. It keeps a reference, so the
    // saved value must be declared before it. A null array means that the variable was unset, and
    // it is then unset again.
    struct RestoreTemporaryDir {
        const QByteArray& saved;
        ~RestoreTemporaryDir() { saved.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", saved); }
    } restore{savedTemporaryDir};

    const QString path = StartLock::LockPath();
    EXPECT_EQ(QFile::encodeName(QFileInfo(path).path()).toStdString(), temporaryDir.string());
    EXPECT_TRUE(QFileInfo(path).fileName().contains(QString::number(::geteuid())));
    {
        // The inner scope releases the lock before the foreign folder is searched for remains.
        StartLock lock;
        EXPECT_EQ(lock.state(), StartLock::State::Held);
    }
    // The rows with a file or with nothing there have no folder to search, and is_empty would
    // throw on a missing path.
    if (fs::is_directory(runtimeDir)) {
        EXPECT_TRUE(fs::is_empty(runtimeDir)) << "something was left in the foreign folder";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , StartLockBesideARuntimeFolder,
    ::testing::Values(ForeignRuntimeFolder{"OfAnotherUser",
                                           [](const fs::path& dir) {
                                               fs::create_directory(dir);
                                               fs::permissions(dir, fs::perms::all);
                                               // This row runs only with effective id 0, so 65534
                                               // is sure to be another user's id.
                                               ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
                                           },
                                           true},
                      ForeignRuntimeFolder{"OthersMayWrite",
                                           [](const fs::path& dir) {
                                               fs::create_directory(dir);
                                               // Gives 0770 whatever the umask is. The owner is
                                               // right here, so the group's access alone makes the
                                               // folder unfit.
                                               fs::permissions(dir, fs::perms::owner_all |
                                                                        fs::perms::group_all);
                                           }},
                      ForeignRuntimeFolder{"AFile",
                                           [](const fs::path& dir) { WriteFileBytes(dir, ""); }},
                      ForeignRuntimeFolder{"Missing", [](const fs::path&) {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ForeignFile {
    const char* name;
    // Lays something at the lock's path; the target is a file beside it.
    std::function<void(const fs::path& lockPath, const fs::path& target)> lay;
    bool needsRoot = false;
};

void PrintTo(const ForeignFile& row, std::ostream* out) {
    *out << row.name;
}

class StartLockRefuses : public StartLockTest, public ::testing::WithParamInterface<ForeignFile> {};

// What is not the user's own private file is neither locked nor changed:
// the window lookup alone then guards the start.
TEST_P(StartLockRefuses, WhatIsNotTheUsersOwnFile) {
    if (GetParam().needsRoot && ::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a file of another user";
    }
    const fs::path target = runtimeDir_ / "target";
    // The text gives the target something to lose: a lock that followed the link and emptied or
    // wrote the file would show in the last check.
    WriteFileBytes(target, "someone else's");
    GetParam().lay(LockPath(), target);
    struct stat before {};
    // Also stops the test when the row could lay nothing, as a failed ASSERT inside the row's
    // function leaves only that function.
    ASSERT_EQ(::lstat(LockPath().c_str(), &before), 0);

    EXPECT_EQ(StartLock().state(), StartLock::State::Unavailable);

    struct stat after {};
    ASSERT_EQ(::lstat(LockPath().c_str(), &after), 0);
    // A changed inode would mean that the file was replaced, a changed mode that its access was
    // tightened: the file others may read must stay at 0644, not become 0600.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(ReadFileBytes(target), "someone else's");
}

INSTANTIATE_TEST_SUITE_P(
    , StartLockRefuses,
    ::testing::Values(
        ForeignFile{
            "SymbolicLink",
            [](const fs::path& lock, const fs::path& target) { fs::create_symlink(target, lock); }},
        ForeignFile{"FileOthersMayRead",
                    [](const fs::path& lock, const fs::path&) {
                        WriteFileBytes(lock, "");
                        fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
                    }},
        ForeignFile{"Fifo", [](const fs::path& lock,
                               const fs::path&) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); }},
        ForeignFile{"Folder",
                    [](const fs::path& lock, const fs::path&) { fs::create_directory(lock); }},
        ForeignFile{"FileOfAnotherUser",
                    [](const fs::path& lock, const fs::path&) {
                        WriteFileBytes(lock, "");
                        // With the bits at 0600, as a proper lock file has them, only the owner is
                        // wrong in this row.
                        fs::permissions(lock, fs::perms::owner_read | fs::perms::owner_write);
                        ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
                    },
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane::test
