// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The update on real file systems, mounted for the test when run as root:
// how much it writes where extents can be shared, what it does on a nearly
// full disk, and that what the file had it keeps.
#include "UpdateOutcome.h"
#include "support/ChildProcess.h"
#include "support/ExpectedMessages.h"
#include "support/MountedFileSystem.h"
#include "support/ProgramImages.h"
#include "support/TestFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace corvane::test;
using ::testing::ElementsAre;

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Entries of a file system's top folder, without ext4's lost+found.
std::vector<std::string> EntriesOnDisk(const MountedFileSystem& disk) {
    std::vector<std::string> entries = EntriesOf(disk.path());
    std::erase(entries, "lost+found");
    return entries;
}

ino_t InodeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_ino;
}

void SyncToDisk(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::fsync(fd);
    ::close(fd);
}

// Takes all free space of the file system but about leave bytes.
void FillUpTo(const MountedFileSystem& disk, std::uint64_t leave) {
    const fs::path filler = disk / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // Metadata takes its share too: shrink the request until it fits.
    for (std::uint64_t want = disk.FreeBytes() - leave; want > kMiB; want -= kMiB) {
        if (::fallocate(fd, 0, 0, static_cast<off_t>(want)) == 0) {
            break;
        }
        ASSERT_EQ(errno, ENOSPC);
    }
    ::fsync(fd);
    ::close(fd);
    ASSERT_LT(disk.FreeBytes(), leave + 2 * kMiB);
}

struct CloneCase {
    FileSystemKind kind;
    std::uint64_t imageMiB;
};

class SharedExtents : public ::testing::TestWithParam<CloneCase> {};

// The new file shares the old one's extents: the disk sees the changed
// blocks and the file system's own bookkeeping, not a second copy.
TEST_P(SharedExtents, ALargeUpdateWritesAtMostOneMiBToTheDisk) {
    MountedFileSystem disk(GetParam().kind, GetParam().imageMiB);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.whyNot();
    }
    const ProgramFolder dir(disk.path(), MakeUnpatchedImage(64 * kMiB));
    const fs::path program = dir.program();
    SyncToDisk(program);
    const std::uint64_t before = disk.BytesWrittenToDevice();

    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
    const std::uint64_t written = disk.BytesWrittenToDevice() - before;
    std::printf("the update wrote %llu KiB to the device\n",
                static_cast<unsigned long long>(written >> 10));
    EXPECT_LE(written, kMiB);
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage(64 * kMiB));
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe"));
    EXPECT_THAT(EntriesOnDisk(disk), ElementsAre(dir.path().filename()));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SharedExtents,
                         ::testing::Values(CloneCase{FileSystemKind::Xfs, 320},
                                           CloneCase{FileSystemKind::Btrfs, 256}),
                         [](const auto& info) { return NameOf(info.param.kind); });

struct FullDiskCase {
    FileSystemKind kind;
    std::uint64_t imageMiB;
    bool inPlace; // else a new file that shares the old one's extents
};

class NearlyFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// Free space smaller than the file: a file system that shares extents makes
// the new file all the same; the others get the changed bytes in place.
TEST_P(NearlyFullDisk, IsUpdatedWithoutRoomForASecondCopy) {
    MountedFileSystem disk(GetParam().kind, GetParam().imageMiB);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.whyNot();
    }
    const std::uint64_t size = 16 * kMiB;
    const ProgramFolder dir(disk.path(), MakeUnpatchedImage(size));
    const fs::path program = dir.program();
    SyncToDisk(program);
    ASSERT_EQ(::chmod(program.c_str(), 0751), 0);
    FillUpTo(disk, 4 * kMiB);
    const ino_t inode = InodeOf(program);

    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage(size));
    EXPECT_EQ(PermissionBitsOf(program), 0751);
    EXPECT_EQ(InodeOf(program) == inode, GetParam().inPlace);
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe"));
    EXPECT_THAT(EntriesOnDisk(disk), ElementsAre(dir.path().filename(), "filler"));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, NearlyFullDisk,
                         ::testing::Values(FullDiskCase{FileSystemKind::Xfs, 320, false},
                                           FullDiskCase{FileSystemKind::Ext4, 64, true},
                                           FullDiskCase{FileSystemKind::Tmpfs, 32, true}),
                         [](const auto& info) { return NameOf(info.param.kind); });

std::string AttributeOf(const fs::path& path, const char* name) {
    char value[256];
    const ssize_t length = ::getxattr(path.c_str(), name, value, sizeof value);
    return length < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(length));
}

struct Keeper {
    std::string name;
    bool asRoot; // else as an ordinary user updating a file of their own
};

class KeepsWhatTheFileHad : public ::testing::TestWithParam<Keeper> {};

// Owner, group, setgid, an ACL that narrows the mode bits and a user
// attribute all survive the update, which makes a new file.
TEST_P(KeepsWhatTheFileHad, OwnerGroupModeAclAndAttributes) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file an owner and group of its own";
    }
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    const uid_t owner = GetParam().asRoot ? 4321 : 65534;
    const gid_t group = GetParam().asRoot ? 8765 : 65534;
    ASSERT_EQ(::chown(program.c_str(), owner, group), 0);
    ASSERT_EQ(::chown(dir.path().c_str(), owner, group), 0);
    ASSERT_EQ(::chmod(program.c_str(), 02775), 0);
    // Everyone in the group may write by the mode bits; the ACL mask says
    // they may only read, and one more user may read.
    if (!RunQuietly({"setfacl", "-m", "u:1234:r--,m::r-x", program.string()})) {
        GTEST_SKIP() << "setfacl is missing or this file system has no ACLs";
    }
    ASSERT_EQ(::setxattr(program.c_str(), "user.origin", "installer", 9, 0), 0);
    const std::string acl = AttributeOf(program, "system.posix_acl_access");
    ASSERT_NE(acl, "(none)");
    struct stat before {};
    ASSERT_EQ(::stat(program.c_str(), &before), 0);

    const auto update = [&program] { return OutcomeOfUpdate(program); };
    EXPECT_EQ(GetParam().asRoot ? update() : RunWithoutRootRights(update), kEndProgram);
    struct stat after {};
    ASSERT_EQ(::stat(program.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "expected a new file";
    EXPECT_EQ(after.st_uid, owner);
    EXPECT_EQ(after.st_gid, group);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(AttributeOf(program, "system.posix_acl_access"), acl);
    EXPECT_EQ(AttributeOf(program, "user.origin"), "installer");
    EXPECT_EQ(ReadFileBytes(program), MakePatchedImage());
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe"));
}

INSTANTIATE_TEST_SUITE_P(Updaters, KeepsWhatTheFileHad,
                         ::testing::Values(Keeper{"root", true}, Keeper{"owner", false}),
                         [](const auto& info) { return info.param.name; });

struct DefaultAclCase {
    std::string name;
    std::string fileAcl; // "" for none
};

void PrintTo(const DefaultAclCase& row, std::ostream* out) {
    *out << row.name;
}

class FolderWithADefaultAcl : public ::testing::TestWithParam<DefaultAclCase> {};

// A new file in a folder with a default ACL gets an ACL from the folder: the
// updated file must have exactly the old one's, so that the user the folder
// names may not read a program that they could not read before.
TEST_P(FolderWithADefaultAcl, GivesTheNewFileExactlyTheOldOnesAcl) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    ASSERT_EQ(::chmod(program.c_str(), 0750), 0);
    if (!GetParam().fileAcl.empty() &&
        !RunQuietly({"setfacl", "-m", GetParam().fileAcl, program.string()})) {
        GTEST_SKIP() << "setfacl is missing or this file system has no ACLs";
    }
    if (!RunQuietly({"setfacl", "-d", "-m", "u:4321:rwx", dir.path().string()})) {
        GTEST_SKIP() << "setfacl is missing or this file system has no default ACLs";
    }
    const std::string acl = AttributeOf(program, "system.posix_acl_access");
    const mode_t mode = PermissionBitsOf(program);

    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
    EXPECT_EQ(AttributeOf(program, "system.posix_acl_access"), acl);
    EXPECT_EQ(PermissionBitsOf(program), mode);
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
}

INSTANTIATE_TEST_SUITE_P(Acls, FolderWithADefaultAcl,
                         ::testing::Values(DefaultAclCase{"FileWithoutAnAcl", ""},
                                           DefaultAclCase{"FileWithAnAclOfItsOwn",
                                                          "u:1234:r-x,m::r-x"}),
                         [](const auto& info) { return info.param.name; });

constexpr uid_t kUserA = 4321;
constexpr gid_t kStaff = 5555;
constexpr gid_t kUsers = 6666;

// Runs body as user A, with primary group "users" and, when inStaff, also in
// the group "staff": ids that no account on the machine has. Needs root.
std::string RunAsUserA(bool inStaff, const std::function<std::string()>& body) {
    return RunInChildProcess([&]() -> std::string {
        const gid_t staff = kStaff;
        if (::setgroups(inStaff ? 1 : 0, &staff) != 0 || ::setresgid(kUsers, kUsers, kUsers) != 0 ||
            ::setresuid(kUserA, kUserA, kUserA) != 0) {
            return "cannot become user A";
        }
        return body();
    });
}

struct OwnerCase {
    std::string name;
    uid_t owner;
    mode_t mode;
    bool userInStaff;
    std::string refusal; // the reason, or "" for an update in place
    mode_t modeAfter;
};

void PrintTo(const OwnerCase& row, std::ostream* out) {
    *out << row.name;
}

class FileOfAnotherOwner : public ::testing::TestWithParam<OwnerCase> {};

// User A updates a file of the group staff in their own folder. A new file
// would be A's with A's group, and setuid A where the file was setuid: a
// user in A's group but not in staff could then read and run it. So a new
// file is never used: the changes go in place where A may write the file,
// and otherwise nothing is done, with a reason that says whose file it is.
TEST_P(FileOfAnotherOwner, IsUpdatedInPlaceOrNotAtAll) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give files owners and to act as other users";
    }
    const OwnerCase& row = GetParam();
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const fs::path home = dir / "home";
    fs::create_directory(home);
    ASSERT_EQ(::chown(home.c_str(), kUserA, kUsers), 0);
    const fs::path program = home / "Corvane.exe";
    WriteFileBytes(program, MakeUnpatchedImage());
    ASSERT_EQ(::chown(program.c_str(), row.owner, kStaff), 0);
    ASSERT_EQ(::chmod(program.c_str(), row.mode), 0);
    const ino_t inode = InodeOf(program);

    const std::string outcome =
        RunAsUserA(row.userInStaff, [&program] { return OutcomeOfUpdate(program); });

    struct stat after {};
    ASSERT_EQ(::stat(program.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, inode);
    EXPECT_EQ(after.st_uid, row.owner);
    EXPECT_EQ(after.st_gid, kStaff);
    EXPECT_EQ(after.st_mode & 07777, row.modeAfter);
    if (row.refusal.empty()) {
        EXPECT_EQ(outcome, kEndProgram);
        EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    } else {
        EXPECT_EQ(outcome,
                  program.string() + "|create the updated copy of the file|" + row.refusal);
        EXPECT_TRUE(ReadFileBytes(program) == MakeUnpatchedImage());
    }
    EXPECT_THAT(EntriesOf(home), ElementsAre("Corvane.exe"));
}

INSTANTIATE_TEST_SUITE_P(
    Owners, FileOfAnotherOwner,
    ::testing::Values(
        OwnerCase{"RootsFileThatTheUserMayNotWrite", 0, 04750, true,
                  "The file belongs to root: run the patch as that user", 04750},
        // The kernel clears setuid when someone other than root writes a file.
        OwnerCase{"RootsFileThatTheUserMayWrite", 0, 04770, true, "", 0770},
        OwnerCase{"OwnFileOfAGroupTheUserIsNotIn", kUserA, 04550, false,
                  "The file belongs to the group 5555, which this user may not give a file: "
                  "run the patch as root",
                  04550}),
    [](const auto& info) { return info.param.name; });

// The kernel drops file capabilities whenever a file is written; the
// update does the same, and keeps the other attributes.
TEST(FileCapabilities, AreDroppedAsTheKernelDropsThemOnAnyWrite) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file capabilities";
    }
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    vfs_cap_data capabilities{};
    capabilities.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    capabilities.data[0].permitted = 1u << CAP_NET_BIND_SERVICE;
    if (::setxattr(program.c_str(), "security.capability", &capabilities, XATTR_CAPS_SZ_2, 0) !=
        0) {
        GTEST_SKIP() << "this file system keeps no file capabilities";
    }
    ASSERT_EQ(::setxattr(program.c_str(), "user.origin", "installer", 9, 0), 0);

    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
    EXPECT_EQ(AttributeOf(program, "security.capability"), "(none)");
    EXPECT_EQ(AttributeOf(program, "user.origin"), "installer");
    EXPECT_EQ(ReadFileBytes(program), MakePatchedImage());
}

// Where a new file could not be given the file's owner (an ordinary user
// updating a file of someone else that they may write), the changed bytes
// go into the file itself: owner, group and mode stay as they were.
TEST(InPlace, AFileOfAnotherOwnerKeepsItsOwner) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file another owner than the updater";
    }
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    ASSERT_EQ(::chown(program.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(program.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
    const ino_t inode = InodeOf(program);

    EXPECT_EQ(RunWithoutRootRights([&program] { return OutcomeOfUpdate(program); }), kEndProgram);
    struct stat after {};
    ASSERT_EQ(::stat(program.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, inode);
    EXPECT_EQ(after.st_uid, 4321u);
    EXPECT_EQ(after.st_gid, 8765u);
    EXPECT_EQ(after.st_mode & 07777, 0666u);
    EXPECT_EQ(ReadFileBytes(program), MakePatchedImage());
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe"));
}

// A folder where names may be added but none removed (chattr +a): a new
// file linked there could neither take the file's place nor be removed, and
// every attempt would leave a copy, setuid root like the program. The
// changes go into the file itself, and nothing is left.
TEST(InPlace, AFolderThatKeepsEveryNameGetsTheChangesInPlaceAndNothingBeside) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a folder append-only";
    }
    TempDir dir;
    const fs::path folder = dir / "install";
    fs::create_directory(folder);
    const fs::path program = folder / "Corvane.exe";
    WriteFileBytes(program, MakeUnpatchedImage());
    ASSERT_EQ(::chmod(program.c_str(), 04755), 0);
    const ino_t inode = InodeOf(program);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folderFd, 0);
    int flags = 0;
    if (::ioctl(folderFd, FS_IOC_GETFLAGS, &flags) != 0) {
        ::close(folderFd);
        GTEST_SKIP() << "this file system has no append-only folders";
    }
    const int appendOnly = flags | FS_APPEND_FL;
    ASSERT_EQ(::ioctl(folderFd, FS_IOC_SETFLAGS, &appendOnly), 0);

    const std::string outcome = OutcomeOfUpdate(program);
    const std::vector<std::string> entries = EntriesOf(folder);
    ::ioctl(folderFd, FS_IOC_SETFLAGS, &flags);
    ::close(folderFd);

    EXPECT_EQ(outcome, kEndProgram);
    EXPECT_THAT(entries, ElementsAre("Corvane.exe"));
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    EXPECT_EQ(InodeOf(program), inode);
    EXPECT_EQ(PermissionBitsOf(program), 04755);
}

struct ReadOnlyFolderCase {
    std::string name;
    mode_t fileMode;
    std::string expected; // the outcome
};

class ReadOnlyFolder : public ::testing::TestWithParam<ReadOnlyFolderCase> {};

// A folder that takes no new file: a file that may be written is updated in
// place; one that may not is refused as the system refused the new file.
TEST_P(ReadOnlyFolder, UpdatesAWritableFileInPlaceAndRefusesTheOthers) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    ASSERT_EQ(::chmod(program.c_str(), GetParam().fileMode), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    const ino_t inode = InodeOf(program);

    const std::string outcome =
        RunWithoutRootRights([&program] { return OutcomeOfUpdate(program); });
    EXPECT_EQ(outcome,
              GetParam().expected.empty() ? kEndProgram : program.string() + GetParam().expected);
    EXPECT_EQ(ReadFileBytes(program),
              GetParam().expected.empty() ? MakePatchedImage() : MakeUnpatchedImage());
    EXPECT_EQ(InodeOf(program), inode);
    EXPECT_EQ(PermissionBitsOf(program), GetParam().fileMode);
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe"));
}

INSTANTIATE_TEST_SUITE_P(Files, ReadOnlyFolder,
                         ::testing::Values(ReadOnlyFolderCase{"writable", 0666, ""},
                                           ReadOnlyFolderCase{
                                               "read_only", 0444,
                                               "|create the updated copy of the file|"
                                               "Permission denied"}),
                         [](const auto& info) { return info.param.name; });

TEST(Names, OfTheLongestLengthAFolderAllowsAreUpdated) {
    TempDir dir;
    const std::string name = std::string(251, 'C') + ".exe";
    ASSERT_EQ(name.size(), 255u);
    const fs::path program = dir / name;
    WriteFileBytes(program, MakeUnpatchedImage());

    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
    EXPECT_EQ(ReadFileBytes(program), MakePatchedImage());
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre(name));
}

// a/link -> ../real/Corvane.exe, where a is itself a link to x/y: the
// kernel finds x/real/Corvane.exe; reading the link as text would find
// real/Corvane.exe. Only the first may change, and the links stay links.
TEST(Names, ARelativeLinkThroughALinkedFolderUpdatesTheFileTheKernelFinds) {
    TempDir dir;
    fs::create_directories(dir / "x" / "y");
    fs::create_directories(dir / "x" / "real");
    fs::create_directories(dir / "real");
    WriteFileBytes(dir / "x" / "real" / "Corvane.exe", MakeUnpatchedImage());
    WriteFileBytes(dir / "real" / "Corvane.exe", MakeUnpatchedImage());
    fs::create_directory_symlink("x/y", dir / "a");
    fs::create_symlink("../real/Corvane.exe", dir / "x" / "y" / "link");

    EXPECT_EQ(OutcomeOfUpdate(dir / "a" / "link"), kEndProgram);
    EXPECT_EQ(ReadFileBytes(dir / "x" / "real" / "Corvane.exe"), MakePatchedImage());
    EXPECT_EQ(ReadFileBytes(dir / "real" / "Corvane.exe"), MakeUnpatchedImage());
    EXPECT_TRUE(fs::is_symlink(dir / "a"));
    EXPECT_TRUE(fs::is_symlink(dir / "x" / "y" / "link"));
    EXPECT_THAT(EntriesOf(dir / "x" / "real"), ElementsAre("Corvane.exe"));
}

class HardLinked : public ::testing::TestWithParam<bool> {};

// A file with a second name: a new file gives the name that was typed the
// new content and the other keeps the old, as with other tools that replace
// a file; an update in place changes the file itself, so every name shows
// the new content.
TEST_P(HardLinked, TheOtherNameKeepsTheOldContentUnlessTheUpdateGoesInPlace) {
    const bool inPlace = GetParam();
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    ASSERT_EQ(::chmod(program.c_str(), 0666), 0);
    fs::create_hard_link(program, dir / "copy.exe");
    if (inPlace) {
        // A folder that takes no new file.
        ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    }

    const auto update = [&program] { return OutcomeOfUpdate(program); };
    EXPECT_EQ(inPlace ? RunWithoutRootRights(update) : update(), kEndProgram);
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    EXPECT_TRUE(ReadFileBytes(dir / "copy.exe") ==
                (inPlace ? MakePatchedImage() : MakeUnpatchedImage()));
}

INSTANTIATE_TEST_SUITE_P(Names, HardLinked, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "InPlace" : "NewFile");
                         });

class PseudoFile : public ::testing::TestWithParam<const char*> {};

TEST_P(PseudoFile, IsAnInvalidPath) {
    if (!fs::exists(GetParam())) {
        GTEST_SKIP() << GetParam() << " is not there on this system";
    }
    EXPECT_EQ(OutcomeOfUpdate(GetParam()), kShowInvalidPath);
}

std::string PseudoFileName(const ::testing::TestParamInfo<const char*>& info) {
    const char* const names[] = {"ProcStatus", "ProcEnviron", "SysUeventSeqnum",
                                 "NetworkNamespace"};
    return names[info.index];
}

// Files of the kernel's own file systems.
INSTANTIATE_TEST_SUITE_P(Names, PseudoFile,
                         ::testing::Values("/proc/self/status", "/proc/self/environ",
                                           "/sys/kernel/uevent_seqnum", "/proc/self/ns/net"),
                         PseudoFileName);

// What a killed update may have left: the program's content with each text
// English, Dutch, or part way (the first two rows Dutch, the third torn).
std::string HalfWayCopy() {
    std::string image = MakeUnpatchedImage();
    const auto english = WideSearchTexts();
    const auto dutch = WideReplacementTexts();
    for (std::size_t row = 0; row < 3; ++row) {
        const std::size_t at = image.find(english[row]);
        const std::size_t length = row < 2 ? dutch[row].size() : dutch[row].size() / 2 + 1;
        image.replace(at, length, dutch[row].substr(0, length));
    }
    return image;
}

std::string WithByteChanged(std::string image, std::size_t at) {
    image[at] = static_cast<char>(image[at] ^ 0x01);
    return image;
}

struct Leftover {
    enum class Kind {
        File,
        OwnedByAnother,
        HeldByARunningUpdate,
        HardLinked,  // a second name, "hard link of <name>"
        LinkToACopy, // a symbolic link to "target of <name>", which holds the bytes
        Fifo,        // with no bytes
    };
    std::string name;
    std::string bytes;
    Kind kind;
    bool removed;
};

// Only removed: files of the temporary pattern that are provably copies of
// the program (English, Dutch, part way, or cut short while written), of
// this user, with one name, that no running update holds.
std::vector<Leftover> PlantedLeftovers() {
    using Kind = Leftover::Kind;
    const std::string english = MakeUnpatchedImage();
    return {
        {".corvane-english1", english, Kind::File, true},
        {".corvane-dutch001", MakePatchedImage(), Kind::File, true},
        {".corvane-halfway1", HalfWayCopy(), Kind::File, true},
        {".corvane-cutshort", english.substr(0, 2000), Kind::File, true},
        {".corvane-notacopy", "partial content", Kind::File, false},
        {".corvane-onebyte1", WithByteChanged(english, 100), Kind::File, false},
        {".corvane-longer01", english + "more", Kind::File, false},
        {".corvane-another1", english, Kind::OwnedByAnother, false},
        {".corvane-heldone1", english, Kind::HeldByARunningUpdate, false},
        {".corvane-hardlnk1", english, Kind::HardLinked, false},
        {".corvane-symlink1", english, Kind::LinkToACopy, false},
        {".corvane-fifo0001", "", Kind::Fifo, false},
        {".corvane-short", english, Kind::File, false},
        {"Corvane.exe.corvane-0a1b2c3d", english, Kind::File, false},
    };
}

// What stays of the leftover besides its own name.
std::vector<std::string> OtherNamesOf(const Leftover& leftover) {
    switch (leftover.kind) {
    case Leftover::Kind::HardLinked:
        return {"hard link of " + leftover.name};
    case Leftover::Kind::LinkToACopy:
        return {"target of " + leftover.name};
    default:
        return {};
    }
}

// Plants leftover in folder; fds gets a descriptor that must stay open.
void Plant(const Leftover& leftover, const fs::path& folder, std::vector<int>& fds) {
    const fs::path path = folder / leftover.name;
    switch (leftover.kind) {
    case Leftover::Kind::LinkToACopy:
        WriteFileBytes(folder / OtherNamesOf(leftover)[0], leftover.bytes);
        fs::create_symlink(OtherNamesOf(leftover)[0], path);
        return;
    case Leftover::Kind::Fifo:
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return;
    default:
        WriteFileBytes(path, leftover.bytes);
    }
    if (leftover.kind == Leftover::Kind::OwnedByAnother) {
        ASSERT_EQ(::chown(path.c_str(), 4321, 4321), 0);
    }
    if (leftover.kind == Leftover::Kind::HardLinked) {
        fs::create_hard_link(path, folder / OtherNamesOf(leftover)[0]);
    }
    if (leftover.kind == Leftover::Kind::HeldByARunningUpdate) {
        fds.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_EQ(::flock(fds.back(), LOCK_EX | LOCK_NB), 0);
    }
}

// Whether the kind can be made here: vfat has one owner for all files, and
// neither links nor FIFOs; only root can give a file away.
bool CanPlant(Leftover::Kind kind, bool onVfat) {
    if (kind == Leftover::Kind::OwnedByAnother) {
        return !onVfat && ::geteuid() == 0;
    }
    return !onVfat || kind == Leftover::Kind::File || kind == Leftover::Kind::HeldByARunningUpdate;
}

// On vfat, and in the system's temporary folder; with an update that
// updates, and with one that finds the program updated already (a power cut
// after the swap can leave the old content under its temporary name beside
// the updated program).
class LeftoversIn : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(LeftoversIn, OfKilledUpdatesAreRemovedByTheNextUpdateAndNothingElse) {
    const auto& [onVfat, programUpdated] = GetParam();
    std::optional<MountedFileSystem> disk;
    fs::path parent = fs::temp_directory_path();
    if (onVfat) {
        disk.emplace(FileSystemKind::Vfat, 16);
        if (!disk->mounted()) {
            GTEST_SKIP() << disk->whyNot();
        }
        parent = disk->path();
    }
    const ProgramFolder dir(parent, programUpdated ? MakePatchedImage() : MakeUnpatchedImage());
    const fs::path& folder = dir.path();
    std::vector<int> held;
    std::vector<std::string> expected{"Corvane.exe"};
    std::vector<Leftover> planted;
    for (const Leftover& leftover : PlantedLeftovers()) {
        if (!CanPlant(leftover.kind, onVfat)) {
            continue;
        }
        Plant(leftover, folder, held);
        planted.push_back(leftover);
        if (!leftover.removed) {
            expected.push_back(leftover.name);
        }
        for (const std::string& name : OtherNamesOf(leftover)) {
            expected.push_back(name);
        }
    }
    std::sort(expected.begin(), expected.end());

    EXPECT_EQ(OutcomeOfUpdate(dir.program()), programUpdated ? kWaitOff : kEndProgram);
    EXPECT_EQ(ReadFileBytes(dir.program()), MakePatchedImage());
    EXPECT_EQ(EntriesOf(folder), expected);
    for (const Leftover& leftover : planted) {
        if (!leftover.removed && leftover.kind != Leftover::Kind::Fifo) {
            EXPECT_EQ(ReadFileBytes(folder / leftover.name), leftover.bytes) << leftover.name;
        }
    }
    for (const int fd : held) {
        ::close(fd);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Leftovers, LeftoversIn, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) ? "Vfat" : "TheTemporaryFolder") +
               (std::get<1>(info.param) ? "_ProgramUpdatedAlready" : "_ProgramToUpdate");
    });

// The program file itself may have a name of the temporary pattern: it is
// updated (or refused), never taken for a leftover, also through a link.
class ProgramUnderATemporaryName : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(ProgramUnderATemporaryName, IsNeverRemoved) {
    const auto& [throughALink, programUpdated] = GetParam();
    TempDir dir;
    const fs::path program = dir / ".corvane-abcdefgh";
    WriteFileBytes(program, programUpdated ? MakePatchedImage() : MakeUnpatchedImage());
    fs::path typed = program;
    std::vector<std::string> expected{".corvane-abcdefgh"};
    if (throughALink) {
        typed = dir / "Corvane.exe";
        fs::create_symlink(program, typed);
        expected.push_back("Corvane.exe");
    }

    EXPECT_EQ(OutcomeOfUpdate(typed), programUpdated ? kWaitOff : kEndProgram);
    EXPECT_EQ(EntriesOf(dir.path()), expected);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(program)));
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
}

INSTANTIATE_TEST_SUITE_P(Leftovers, ProgramUnderATemporaryName,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "ThroughALink"
                                                                        : "Directly") +
                                    (std::get<1>(info.param) ? "_UpdatedAlready" : "_ToUpdate");
                         });

// On a file system without unnamed files (vfat), an update killed while it
// writes its copy leaves that one file; the next update removes it.
TEST(Leftovers, AnUpdateKilledOnVfatLeavesAtMostOneAndTheNextRemovesIt) {
    MountedFileSystem disk(FileSystemKind::Vfat, 64);
    if (!disk.mounted()) {
        GTEST_SKIP() << disk.whyNot();
    }
    const std::size_t size = 16 * kMiB;
    const ProgramFolder dir(disk.path(), MakeUnpatchedImage(size));
    const fs::path program = dir.program();

    bool sawCopy = false;
    for (int attempt = 0; attempt < 3 && !sawCopy; ++attempt) {
        ChildProcess child([&program] {
            OutcomeOfUpdate(program);
            return 0;
        });
        // Killed as soon as its copy shows in the folder (or when it ended).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!sawCopy && std::chrono::steady_clock::now() < deadline && child.IsRunning()) {
            sawCopy = EntriesOf(dir.path()).size() > 1;
        }
        child.Kill();
        const auto entries = EntriesOf(dir.path());
        EXPECT_LE(entries.size(), 2u);
        for (const std::string& entry : entries) {
            EXPECT_TRUE(entry == "Corvane.exe" || entry.starts_with(".corvane-")) << entry;
        }
        if (ReadFileBytes(program) != MakeUnpatchedImage(size)) {
            WriteFileBytes(program, MakeUnpatchedImage(size)); // the update had ended
        }
    }
    EXPECT_TRUE(sawCopy) << "no kill came while the copy was written";

    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage(size));
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe"));
    EXPECT_THAT(EntriesOnDisk(disk), ElementsAre(dir.path().filename()));
}

} // namespace
