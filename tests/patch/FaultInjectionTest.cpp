// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Each file step of the update meets a fault: a read or a sync refused by the
// disk, a rename that is refused. Every one must end in an error that names
// the path, the step and the system's reason, with the program file as it
// was and nothing beside it. A file system without a free inode is no
// failure: the changed bytes go into the file itself.
#include "SystemCallFaults.h"
#include "UpdateOutcome.h"
#include "support/ChildProcess.h"
#include "support/ExpectedMessages.h"
#include "support/MountedFileSystem.h"
#include "support/ProgramImages.h"
#include "support/RecordingNotifier.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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

std::string AttributeOf(const fs::path& path, const char* name) {
    char value[1024];
    const ssize_t length = ::getxattr(path.c_str(), name, value, sizeof value);
    return length < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(length));
}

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
    std::optional<MountedFileSystem> cloningDisk;
    fs::path parent = fs::temp_directory_path();
    if (onCloningDisk) {
        cloningDisk.emplace(FileSystemKind::Xfs, 320);
        if (!cloningDisk->mounted()) {
            GTEST_SKIP() << "not on a file system that clones: " << cloningDisk->whyNot();
        }
        parent = cloningDisk->path();
    }
    const ProgramFolder dir(parent, MakeUnpatchedImage());
    const fs::path program = dir.program();
    ASSERT_EQ(::chmod(program.c_str(), 0751), 0);

    int metCalls = 0;
    {
        ArmedFault armed(
            {.call = fault.call, .folder = dir.path(), .error = fault.error, .before = {}});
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
            // A file system that answers every read so (a FUSE one can): the
            // update gives up rather than retry for ever.
            InjectedFault{"ReadAlwaysInterrupted", SystemCall::Read, EINTR, "read the file",
                          "Interrupted system call"},
            InjectedFault{"SyncError", SystemCall::Fsync, EIO,
                          "save the updated copy of the file to disk", "Input/output error"},
            // Space that a thin or network disk only finds missing when it syncs.
            InjectedFault{"FullDiskAtSync", SystemCall::Fsync, ENOSPC,
                          "save the updated copy of the file to disk", "No space left on device"})),
    [](const ::testing::TestParamInfo<std::tuple<bool, InjectedFault>>& info) {
        return std::string(std::get<0>(info.param) ? "OnXfs_" : "InAFolder_") +
               std::get<1>(info.param).name;
    });

struct InPlaceFault {
    std::string name;
    SystemCall call;
    int skip;     // calls that go ahead first
    int failures; // calls that fail then; all when negative
    std::string operation;
    bool restored;     // the old bytes were all written back and synced
    bool firstIsDutch; // the first text kept its new bytes
};

void PrintTo(const InPlaceFault& fault, std::ostream* out) {
    *out << fault.name;
}

// The four texts far apart, so that each is a write of its own.
std::string SpacedImage(const std::vector<std::string>& texts) {
    return MakeProgramImage(
        8192, {{100, texts[0]}, {2000, texts[1]}, {4000, texts[2]}, {6000, texts[3]}});
}

// A write or the sync of an update in place fails: the changed bytes get
// their old ones back, and only when every one of those writes and their
// sync succeeded does the report say the file is unchanged. Otherwise it
// says that the file may be partly changed, as it then is.
class InPlaceRefused : public ::testing::TestWithParam<InPlaceFault> {};

TEST_P(InPlaceRefused, IsReportedAsItLeftTheFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to take the folder's write right from the updater";
    }
    const InPlaceFault& fault = GetParam();
    const std::string english = SpacedImage(WideSearchTexts());
    const ProgramFolder dir(english);
    const fs::path program = dir.program();
    ASSERT_EQ(::chmod(program.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);

    ArmedFault armed({.call = fault.call,
                      .folder = dir.path(),
                      .error = EIO,
                      .before = {},
                      .skip = fault.skip,
                      .failures = fault.failures});
    const std::string report = RunWithoutRootRights([&program] {
        RecordingNotifier notifier;
        return corvane::PerformUpdateOrReport(program.string(), notifier).value_or("no report");
    });

    const std::string failure =
        "Could not " + fault.operation + " \"" + program.string() + "\": Input/output error.\n\n";
    EXPECT_EQ(report, failure + (fault.restored ? "The file has not been changed."
                                                : "The file may be partly changed: restore it "
                                                  "from the program's installer."));
    std::vector<std::string> left = WideSearchTexts();
    if (fault.firstIsDutch) {
        left[0] = WideReplacementTexts()[0];
    }
    ExpectUnchangedAndAlone(program, SpacedImage(left), 0666);
}

INSTANTIATE_TEST_SUITE_P(
    FaultInjection, InPlaceRefused,
    ::testing::Values(InPlaceFault{"SecondWriteRefusedOnce", SystemCall::Pwrite, 1, 1,
                                   "write the changes into the file", true, false},
                      // The first sync is that of the record (HalfUpdateTest.cpp).
                      InPlaceFault{"SyncRefusedOnce", SystemCall::Fsync, 1, 1,
                                   "save the changed file to disk", true, false},
                      // A file system that fails every write after the first: the first
                      // text stays Dutch, the others English.
                      InPlaceFault{"EveryWriteAfterTheFirstRefused", SystemCall::Pwrite, 1, -1,
                                   "write the changes into the file", false, true},
                      // The old bytes are back in memory, but nothing says they reached the disk.
                      InPlaceFault{"EverySyncRefused", SystemCall::Fsync, 0, -1,
                                   "save the changed file to disk", false, false}),
    [](const auto& info) { return info.param.name; });

// An ACL that narrows what the mode bits allow, and a security label that a
// security module enforces, must come along exactly, or the new file would
// grant more (or other) than the old one did. Where either cannot be read
// or given to the new file, the changes go into the file itself when this
// user may write it, which keeps both; else the update fails with the
// reason and the file stays as it was. Other attributes that cannot be set
// are not worth either.
struct AttributeCase {
    const char* name;
    // The attribute the file has: its ACL, or the label security.test.
    bool label;
    // The fault (0: none; the system refuses an ordinary user by itself).
    SystemCall call;
    int error;
    const char* reason;
};

void PrintTo(const AttributeCase& row, std::ostream* out) {
    *out << row.name;
}

constexpr const char* kLabel = "security.test";
constexpr const char* kAccessAcl = "system.posix_acl_access";

// Why no security label can be set here, or "" where one can.
std::string WhyNoLabel(const fs::path& file) {
    if (::setxattr(file.c_str(), kLabel, "label", 5, 0) == 0) {
        return "";
    }
    const std::string error = std::strerror(errno);
    std::ifstream modules("/sys/kernel/security/lsm");
    std::string names;
    std::getline(modules, names);
    return "this kernel lets no security label be set here (security modules: " +
           (names.empty() ? std::string("none") : names) + "): " + error;
}

class AttributeThatCannotBeKept
    : public ::testing::TestWithParam<std::tuple<AttributeCase, bool /*may write*/>> {};

TEST_P(AttributeThatCannotBeKept, GoesInPlaceOrLeavesTheOriginal) {
    const auto& [attribute, mayWrite] = GetParam();
    const bool asRoot = ::geteuid() == 0;
    if (attribute.error == 0 && !asRoot) {
        GTEST_SKIP() << "needs root, to label a file that an ordinary user then updates";
    }
    // Run as root, the update runs as user nobody, in a folder of nobody's.
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const fs::path folder = dir / "folder";
    fs::create_directory(folder);
    const fs::path program = folder / "Corvane.exe";
    WriteFileBytes(program, MakeUnpatchedImage());
    if (asRoot) {
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(program.c_str(), mayWrite ? 0644 : 0444), 0);
    if (attribute.label) {
        if (const std::string why = WhyNoLabel(program); !why.empty()) {
            GTEST_SKIP() << why;
        }
    } else if (!RunQuietly({"setfacl", "-m", "u:1234:r--,m::r--", program.string()})) {
        GTEST_SKIP() << "setfacl is missing or this file system has no ACLs";
    }
    const char* const kept = attribute.label ? kLabel : kAccessAcl;
    const std::string keptValue = AttributeOf(program, kept);
    const mode_t permissionBits = PermissionBitsOf(program);
    struct stat before {};
    ASSERT_EQ(::stat(program.c_str(), &before), 0);

    std::optional<ArmedFault> armed;
    if (attribute.error != 0) {
        armed.emplace(FaultPlan{
            .call = attribute.call, .folder = folder, .error = attribute.error, .before = {}});
    }
    const std::string outcome = RunWithoutRootRights([&] { return OutcomeOfUpdate(program); });
    armed.reset();

    if (mayWrite) {
        EXPECT_EQ(outcome, kEndProgram);
        struct stat after {};
        ASSERT_EQ(::stat(program.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << "not written into the file itself";
        ExpectUnchangedAndAlone(program, MakePatchedImage(), permissionBits);
    } else {
        EXPECT_EQ(outcome,
                  program.string() + "|create the updated copy of the file|" + attribute.reason);
        ExpectUnchangedAndAlone(program, MakeUnpatchedImage(), permissionBits);
    }
    EXPECT_EQ(AttributeOf(program, kept), keptValue);
}

INSTANTIATE_TEST_SUITE_P(
    FaultInjection, AttributeThatCannotBeKept,
    ::testing::Combine(
        ::testing::Values(
            AttributeCase{"AclNotSet", false, SystemCall::Fsetxattr, ENOTSUP,
                          "The file's access control list cannot be given to a new file: "
                          "Operation not supported"},
            AttributeCase{"AclNotRead", false, SystemCall::Fgetxattr, EIO,
                          "The file's access control list cannot be given to a new file: "
                          "Input/output error"},
            AttributeCase{"LabelNotSet", true, SystemCall::Fsetxattr, EIO,
                          "The file's security label security.test cannot be given to a new "
                          "file: Input/output error"},
            // Only a process with CAP_SYS_ADMIN may set a label where no
            // security module takes it: an ordinary user updating their own
            // labelled file.
            AttributeCase{"LabelRefusedToTheUser", true, SystemCall::Fsetxattr, 0,
                          "The file's security label security.test cannot be given to a new "
                          "file: Operation not permitted"}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "_MayWrite" : "_MayNotWrite");
    });

// Each label is read back from the new file: one that cannot be is not
// known to have come along, and the changes go into the file itself.
TEST(FaultInjection, ALabelThatCannotBeReadBackSendsTheUpdateInPlace) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    if (const std::string why = WhyNoLabel(program); !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct stat before {};
    ASSERT_EQ(::stat(program.c_str(), &before), 0);

    // Read first: the file's ACL (it has none), the label's length and its
    // value; then the label of the new file.
    ArmedFault armed({.call = SystemCall::Fgetxattr,
                      .folder = dir.path(),
                      .error = EIO,
                      .before = {},
                      .skip = 3,
                      .failures = 1});
    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
    EXPECT_EQ(armed.calls(), 1) << "the new file's label was not read back";
    struct stat after {};
    ASSERT_EQ(::stat(program.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "not written into the file itself";
    EXPECT_EQ(AttributeOf(program, kLabel), "label");
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
}

// Where the label can be given, the new file takes the file's place with
// exactly that label.
TEST(FaultInjection, ALabelThatCanBeGivenComesAlongToTheNewFile) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    if (const std::string why = WhyNoLabel(program); !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct stat before {};
    ASSERT_EQ(::stat(program.c_str(), &before), 0);

    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
    struct stat after {};
    ASSERT_EQ(::stat(program.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << "no new file took the file's place";
    EXPECT_EQ(AttributeOf(program, kLabel), "label");
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
}

// The ACL is read in two steps, its length and then its value; one that
// grows in between is read again, never left out.
TEST(FaultInjection, AnAclThatGrowsWhileItIsReadIsKept) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    ASSERT_EQ(::chmod(program.c_str(), 0664), 0);
    if (!RunQuietly({"setfacl", "-m", "u:1234:r--,m::r--", program.string()})) {
        GTEST_SKIP() << "setfacl is missing or this file system has no ACLs";
    }
    std::string grown;
    const auto grow = [&] {
        // -n: the mask, and with it the mode bits, stay as they were.
        ASSERT_TRUE(RunQuietly({"setfacl", "-n", "-m", "u:1235:r--,u:1236:r--", program.string()}));
        grown = AttributeOf(program, "system.posix_acl_access");
    };

    // The first call asks for the length; the ACL grows before the second.
    ArmedFault armed({.call = SystemCall::Fgetxattr,
                      .folder = dir.path(),
                      .error = 0,
                      .before = grow,
                      .skip = 1});
    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
    EXPECT_GT(armed.calls(), 0) << "no attribute was read";
    ASSERT_FALSE(grown.empty());
    EXPECT_EQ(AttributeOf(program, "system.posix_acl_access"), grown);
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
}

TEST(FaultInjection, AUserAttributeThatCannotBeKeptIsNoFailure) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    if (::setxattr(program.c_str(), "user.origin", "installer", 9, 0) != 0) {
        GTEST_SKIP() << "this file system keeps no user attributes";
    }

    ArmedFault armed(
        {.call = SystemCall::Fsetxattr, .folder = dir.path(), .error = ENOTSUP, .before = {}});
    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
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
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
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

// The update is complete only once the folder's new entry is on the disk:
// a folder sync that the disk refuses is reported, saying that the file
// holds the update but a power cut may bring back the old content.
TEST(FaultInjection, AFolderSyncRefusedIsNoCompleteUpdate) {
    const TempDir parent;
    const ProgramFolder dir(parent.path(), MakeUnpatchedImage());
    const fs::path program = dir.program();

    int metCalls = 0;
    {
        // The folder is a file of its parent: only the folder's sync fails.
        ArmedFault armed(
            {.call = SystemCall::Fsync, .folder = parent.path(), .error = EIO, .before = {}});
        EXPECT_EQ(OutcomeOfUpdate(program), program.string() +
                                                "|save the updated copy of the file to disk|" +
                                                "Input/output error|updated but not saved");
        metCalls = armed.calls();
    }
    EXPECT_EQ(metCalls, 1);
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    EXPECT_EQ(EntriesOf(dir.path()), std::vector<std::string>{"Corvane.exe"});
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
    const ProgramFolder install(mountPoint, MakeUnpatchedImage());
    const fs::path program = install.program();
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

    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
    struct stat after {};
    ASSERT_EQ(::stat(program.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ExpectUnchangedAndAlone(program, MakePatchedImage(), 0751);
}

} // namespace
