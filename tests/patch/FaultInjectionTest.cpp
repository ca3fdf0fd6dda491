// Each file step of the update meets a fault: a read or a sync refused by the
// disk, a rename that is refused. Every one must end in an error that names
// the path, the step and the system's reason, with the program file as it
// was and nothing beside it. A file system without a free inode is no
// failure: the changed bytes go into the file itself.
#include "SystemCallFaults.h"
#include "UpdateOutcome.h"
#include "support/ChildProcess.h"
#include "support/MountedFileSystem.h"
#include "support/ProgramImages.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace corvane::test;

namespace fs = std::filesystem;

namespace {

struct InjectedFault {
    std::string name;
    SystemCall call;
    int error;
    std::string operation;
    std::string reason;
};

void PrintTo(const InjectedFault& fault, std::ostream* out) {
    *out << fault.name;
}

// Each fault in an ordinary folder, and on a file system that shares extents,
// where the new file is a clone of the old one with the changed spans written;
// the same faults end the same way.
class DiskRefuses : public ::testing::TestWithParam<std::tuple<bool, InjectedFault>> {};

TEST_P(DiskRefuses, AReadOrSyncAndTheOriginalIsLeft) {
    const auto& [onCloningDisk, fault] = GetParam();
    TempDir plainDir;
    std::optional<MountedFileSystem> cloningDisk;
    fs::path folder = plainDir.path();
    if (onCloningDisk) {
        cloningDisk.emplace(FileSystemKind::Xfs, 320);
        if (!cloningDisk->mounted()) {
            GTEST_SKIP() << "not on a file system that clones: " << cloningDisk->whyNot();
        }
        folder = cloningDisk->path();
    }
    const fs::path program = folder / "Corvane.exe";
    WriteFileBytes(program, MakeUnpatchedImage());
    ASSERT_EQ(::chmod(program.c_str(), 0751), 0);

    int metCalls = 0;
    {
        ArmedFault armed(
            {.call = fault.call, .folder = folder, .error = fault.error, .before = {}});
        EXPECT_EQ(OutcomeOfUpdate(program),
                  program.string() + "|" + fault.operation + "|" + fault.reason);
        metCalls = armed.calls();
    }
    EXPECT_GT(metCalls, 0) << "the fault was never met";
    ExpectUnchangedAndAlone(program, MakeUnpatchedImage(), 0751);
}

INSTANTIATE_TEST_SUITE_P(
    FaultInjection, DiskRefuses,
    ::testing::Combine(
        ::testing::Values(false, true),
        ::testing::Values(
            InjectedFault{"ReadError", SystemCall::Read, EIO, "read the file",
                          "Input/output error"},
            InjectedFault{"SyncError", SystemCall::Fsync, EIO,
                          "save the updated copy of the file to disk", "Input/output error"},
            // Space that a thin or network disk only finds missing when it syncs.
            InjectedFault{"FullDiskAtSync", SystemCall::Fsync, ENOSPC,
                          "save the updated copy of the file to disk", "No space left on device"})),
    [](const ::testing::TestParamInfo<std::tuple<bool, InjectedFault>>& info) {
        return std::string(std::get<0>(info.param) ? "OnXfs_" : "InAFolder_") +
               std::get<1>(info.param).name;
    });

// A sync that fails after an update in place is reported, with the step and
// the system's words, and the changed bytes get their old ones back.
TEST(FaultInjection, ASyncRefusedAfterAnUpdateInPlaceIsReported) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to take the folder's write right from the updater";
    }
    TempDir dir;
    const fs::path program = dir / "Corvane.exe";
    WriteFileBytes(program, MakeUnpatchedImage());
    ASSERT_EQ(::chmod(program.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);

    ArmedFault armed({.call = SystemCall::Fsync, .folder = dir.path(), .error = EIO, .before = {}});
    EXPECT_EQ(RunWithoutRootRights([&program] { return OutcomeOfUpdate(program); }),
              program.string() + "|save the changed file to disk|Input/output error");
    ExpectUnchangedAndAlone(program, MakeUnpatchedImage(), 0666);
}

// An ACL that narrows what the mode bits allow must come along, or the new
// file would grant more than the old one did: then the update fails. Other
// attributes that cannot be set are not worth a failure.
TEST(FaultInjection, AnAclThatCannotBeKeptLeavesTheOriginal) {
    TempDir dir;
    const fs::path program = dir / "Corvane.exe";
    WriteFileBytes(program, MakeUnpatchedImage());
    ASSERT_EQ(::chmod(program.c_str(), 0664), 0);
    // The group may only read, whatever the mode bits say.
    if (!RunQuietly({"setfacl", "-m", "m::r--", program.string()})) {
        GTEST_SKIP() << "setfacl is missing or this file system has no ACLs";
    }
    const mode_t narrowed = PermissionBitsOf(program);

    ArmedFault armed(
        {.call = SystemCall::Fsetxattr, .folder = dir.path(), .error = ENOTSUP, .before = {}});
    EXPECT_EQ(OutcomeOfUpdate(program), program.string() + "|create the updated copy of the file|"
                                                           "Operation not supported");
    EXPECT_GT(armed.calls(), 0) << "no attribute was set";
    ExpectUnchangedAndAlone(program, MakeUnpatchedImage(), narrowed);
}

TEST(FaultInjection, AUserAttributeThatCannotBeKeptIsNoFailure) {
    TempDir dir;
    const fs::path program = dir / "Corvane.exe";
    WriteFileBytes(program, MakeUnpatchedImage());
    if (::setxattr(program.c_str(), "user.origin", "installer", 9, 0) != 0) {
        GTEST_SKIP() << "this file system keeps no user attributes";
    }

    ArmedFault armed(
        {.call = SystemCall::Fsetxattr, .folder = dir.path(), .error = ENOTSUP, .before = {}});
    EXPECT_EQ(OutcomeOfUpdate(program), "EndProgram()");
    EXPECT_GT(armed.calls(), 0) << "no attribute was set";
    EXPECT_EQ(ReadFileBytes(program), MakePatchedImage());
}

TEST(FaultInjection, ARenameRefusedByTheFolderLeavesTheOriginal) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a file immutable";
    }
    // An immutable file may be read, and a new file may be made beside it,
    // but no name may be put in its place: every step up to the swap
    // succeeds, and the swap is refused.
    TempDir dir;
    const fs::path program = dir / "Corvane.exe";
    WriteFileBytes(program, MakeUnpatchedImage());
    ASSERT_EQ(::chmod(program.c_str(), 0751), 0);
    const int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        ::close(fd);
        GTEST_SKIP() << "this file system has no immutable files";
    }
    const int immutable = flags | FS_IMMUTABLE_FL;
    ASSERT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &immutable), 0);

    const std::string outcome = OutcomeOfUpdate(program);
    ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    ::close(fd);
    EXPECT_EQ(outcome, program.string() + "|put the updated copy in place of the file|" +
                           "Operation not permitted");
    ExpectUnchangedAndAlone(program, MakeUnpatchedImage(), 0751);
}

TEST(FaultInjection, AFileSystemWithoutAFreeInodeGetsTheChangesInPlace) {
    TempDir dir;
    const fs::path mountPoint = dir / "disk";
    fs::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m,nr_inodes=64") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    struct Unmount {
        const fs::path& where;
        ~Unmount() { ::umount2(where.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    fs::create_directory(mountPoint / "install");
    const fs::path program = mountPoint / "install" / "Corvane.exe";
    WriteFileBytes(program, MakeUnpatchedImage());
    ASSERT_EQ(::chmod(program.c_str(), 0751), 0);
    // Empty files in another folder take every inode that is left: plenty
    // of space, but no room for one more file.
    fs::create_directory(mountPoint / "filler");
    for (int i = 0;; ++i) {
        const fs::path filler = mountPoint / "filler" / std::to_string(i);
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            ASSERT_EQ(errno, ENOSPC);
            break;
        }
        ::close(fd);
    }

    struct stat before {};
    ASSERT_EQ(::stat(program.c_str(), &before), 0);

    EXPECT_EQ(OutcomeOfUpdate(program), "EndProgram()");
    struct stat after {};
    ASSERT_EQ(::stat(program.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ExpectUnchangedAndAlone(program, MakePatchedImage(), 0751);
}

} // namespace
