// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The program file changes under the update: after it was opened, or while
// it is being read. The update must report it or refuse, and never hang,
// crash, write a file made of parts or write any other file.
#include "SystemCallFaults.h"
#include "UpdateOutcome.h"
#include "patch/TargetFile.h"
#include "support/ChildProcess.h"
#include "support/ExpectedMessages.h"
#include "support/ProgramImages.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

void PrintTo(const FileChange& change, std::ostream* out) {
    *out << change.name;
}

std::string ChangeName(const ::testing::TestParamInfo<FileChange>& info) {
    return info.param.name;
}

void Replace(const fs::path& program, const std::function<void()>& makeNew) {
    fs::remove(program);
    makeNew();
}

// Opens program, lets change act ("" when it did), reads the file and puts
// what it read back with spans as the changed spans. In a child with a
// deadline, so that a step that blocks fails the test. Returns "replaced",
// "not opened", or "operation|reason" of the failure (with StateSuffix).
std::string OutcomeOfChangeAfterOpen(const fs::path& program,
                                     const std::function<std::string()>& change,
                                     const std::vector<corvane::ChangedSpan>& spans = {}) {
    const std::string bytesWhenOpened = ReadFileBytes(program);
    return RunInChildProcess([&]() -> std::string {
        ::alarm(20);
        try {
            std::optional<TargetFile> file = TargetFile::Open(program.string());
            if (!file) {
                return "not opened";
            }
            if (std::string failed = change(); !failed.empty()) {
                return failed;
            }
            const corvane::FileContent content = file->Content();
            if (content.Read(0, static_cast<std::size_t>(content.size())) != bytesWhenOpened) {
                return "read other bytes than the opened file's";
            }
            file->Replace(content, spans);
            return "replaced";
        } catch (const UpdateFailure& failure) {
            return (failure.path() == program.string() ? "" : "another path|") +
                   std::string(failure.operation()) + "|" + failure.reason() + StateSuffix(failure);
        } catch (const std::exception& other) {
            return std::string("not an UpdateFailure: ") + other.what();
        }
    });
}

const std::string kReplaced = "put the updated copy in place of the file|"
                              "The file was replaced by another while it was being updated";

// The name changes while the file is opened: between the look at what the
// name holds and the open of that file for reading. Like every failure of
// the open, that is an invalid path, with both files as they were; the
// next try updates what the name holds then.
TEST(FileChange, ANameChangedWhileTheFileIsOpenedIsAnInvalidPath) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    const std::string otherBytes = MakeUnpatchedImage(8192);
    ArmedFault move({.call = SystemCall::Open,
                     .folder = dir.path(),
                     .error = 0,
                     .before =
                         [&] {
                             fs::rename(program, dir / "Moved.exe");
                             WriteFileBytes(program, otherBytes);
                         },
                     // After the look at the name, before the open for reading.
                     .skip = 1,
                     .failures = 0});
    EXPECT_EQ(OutcomeOfUpdate(program), kShowInvalidPath);
    EXPECT_EQ(move.calls(), 1) << "the open was not met";
    EXPECT_TRUE(ReadFileBytes(dir / "Moved.exe") == MakeUnpatchedImage());
    EXPECT_TRUE(ReadFileBytes(program) == otherBytes);

    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage(8192));
}

// Once opened, the file is what the update reads and the only file it may
// replace: a name that another program changes meanwhile (even into a link
// to a file of its choice) is refused, and what it points at stays as it was.
class NameChangedAfterTheOpen : public ::testing::TestWithParam<FileChange> {};

TEST_P(NameChangedAfterTheOpen, IsRefusedAndTheOtherFileStaysAsItWas) {
    const std::string bystanderBytes = "the file another program points the name at";
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    WriteFileBytes(dir / "bystander", bystanderBytes);

    const std::string outcome = OutcomeOfChangeAfterOpen(program, [&program] {
        GetParam().apply(program);
        return std::string();
    });

    EXPECT_EQ(outcome, GetParam().expected);
    EXPECT_EQ(ReadFileBytes(dir / "bystander"), bystanderBytes);
    std::vector<std::string> expectedEntries{"bystander"};
    if (fs::exists(fs::symlink_status(program))) {
        expectedEntries.insert(expectedEntries.begin(), "Corvane.exe");
    }
    EXPECT_EQ(EntriesOf(dir.path()), expectedEntries) << "something was left beside the file";
}

INSTANTIATE_TEST_SUITE_P(
    FileChange, NameChangedAfterTheOpen,
    ::testing::Values(
        FileChange{"Removed", [](const fs::path& p) { fs::remove(p); }, kReplaced},
        FileChange{"ReplacedByAFolder",
                   [](const fs::path& p) { Replace(p, [&p] { fs::create_directory(p); }); },
                   kReplaced},
        FileChange{"ReplacedByAFifo",
                   [](const fs::path& p) {
                       Replace(p, [&p] { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); });
                   },
                   kReplaced},
        FileChange{"ReplacedByALinkToAnotherFile",
                   [](const fs::path& p) {
                       Replace(p, [&p] { fs::create_symlink(p.parent_path() / "bystander", p); });
                   },
                   kReplaced},
        FileChange{"ReplacedByAnotherFile",
                   [](const fs::path& p) {
                       Replace(p, [&p] { fs::copy_file(p.parent_path() / "bystander", p); });
                   },
                   kReplaced}),
    ChangeName);

// Another program changes the file after the update has learnt its length,
// just before the bytes are read: reported, and nothing is written.
class ContentChangedWhileRead : public ::testing::TestWithParam<FileChange> {};

std::string ShorterImage() {
    return MakeUnpatchedImage().substr(0, 3000);
}

std::string LongerImage() {
    return MakeUnpatchedImage() + "more";
}

TEST_P(ContentChangedWhileRead, IsReportedAndNothingIsWritten) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    ASSERT_EQ(::chmod(program.c_str(), 0751), 0);

    ArmedFault armed(
        {.call = SystemCall::Read, .folder = dir.path(), .error = 0, .before = [&program] {
             GetParam().apply(program);
         }});
    EXPECT_EQ(OutcomeOfUpdate(program), program.string() + "|" + GetParam().expected);
    EXPECT_GT(armed.calls(), 0) << "the file was never read";
    const std::string leftByTheOther =
        GetParam().name == "Truncated" ? ShorterImage() : LongerImage();
    ExpectUnchangedAndAlone(program, leftByTheOther, 0751);
}

INSTANTIATE_TEST_SUITE_P(
    FileChange, ContentChangedWhileRead,
    ::testing::Values(FileChange{"Truncated",
                                 [](const fs::path& p) { WriteFileBytes(p, ShorterImage()); },
                                 "read the file|The file became shorter while it was read"},
                      FileChange{"Grown",
                                 [](const fs::path& p) { WriteFileBytes(p, LongerImage()); },
                                 "read the file|The file grew while it was read"}),
    ChangeName);

// A folder that user nobody owns and may write, inside dir, holding the
// program: where another user can swap the program's name.
fs::path FolderOfNobodyIn(const TempDir& dir) {
    const fs::path shared = dir / "shared";
    EXPECT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    fs::create_directory(shared);
    EXPECT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    WriteFileBytes(shared / "Corvane.exe", MakeUnpatchedImage());
    return shared;
}

// Run as root on a file in a folder that another user may write: that user
// swaps the name for a link to a file of root's choosing between the read
// and the write. The file the link points at must stay as it was.
TEST(FileChange, AsRootALinkSwappedInByTheFoldersOwnerIsRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, updating in a folder of another user";
    }
    TempDir dir;
    const fs::path shared = FolderOfNobodyIn(dir);
    const fs::path program = shared / "Corvane.exe";
    const fs::path victim = dir / "victim";
    const std::string victimBytes = "a file only root may write";
    WriteFileBytes(victim, victimBytes);

    const std::string outcome = OutcomeOfChangeAfterOpen(program, [&] {
        return RunWithoutRootRights([&] {
            std::error_code error;
            fs::remove(program, error);
            fs::create_symlink(victim, program, error);
            return error ? "could not swap: " + error.message() : std::string();
        });
    });
    EXPECT_EQ(outcome, kReplaced);
    EXPECT_EQ(ReadFileBytes(victim), victimBytes);
    EXPECT_TRUE(fs::is_symlink(program));
    EXPECT_EQ(EntriesOf(shared), std::vector<std::string>{"Corvane.exe"});
}

// Where the changed bytes go into the file itself, the name is checked the
// same way: a name that now holds another file is not written.
TEST(FileChange, BeforeAnUpdateInPlaceTheNameMustStillBeTheFileThatWasRead) {
    TempDir dir;
    const fs::path mountPoint = dir / "disk";
    fs::create_directory(mountPoint);
    // No free inode: the update cannot make a new file and goes in place.
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m,nr_inodes=3") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    }
    struct Unmount {
        const fs::path& where;
        ~Unmount() { ::umount2(where.c_str(), MNT_DETACH); }
    } unmount{mountPoint};
    const fs::path program = mountPoint / "Corvane.exe";
    const fs::path bystander = mountPoint / "bystander";
    WriteFileBytes(program, MakeUnpatchedImage());
    const std::string bystanderBytes(4096, 'b');
    WriteFileBytes(bystander, bystanderBytes);
    ASSERT_LT(::open((mountPoint / "one more").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600), 0)
        << "the file system still has a free inode";

    const std::string outcome = OutcomeOfChangeAfterOpen(program,
                                                         [&] {
                                                             fs::rename(bystander, program);
                                                             return std::string();
                                                         },
                                                         {{0, 4}});
    EXPECT_EQ(outcome, "write the changes into the file|"
                       "The file was replaced by another while it was being updated");
    EXPECT_EQ(ReadFileBytes(program), bystanderBytes) << "the other file was written";
}

// Run as root on a file in a folder that another user may write: that user
// swaps the name for a link to a device node between the moment the update
// looks at the path and the moment it opens it. Opening a device can act on
// it (a serial line, a tape, a watchdog): it must never be opened, only
// turned down as an invalid path. The kernel reports every open of the node.
TEST(FileChange, AsRootADeviceSwappedInWhileTheFileIsOpenedIsNeverOpened) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a device node";
    }
    TempDir dir;
    const fs::path shared = FolderOfNobodyIn(dir);
    const fs::path program = shared / "Corvane.exe";
    // A private node of the null device, so that only this test's opens count.
    const fs::path device = dir / "device";
    if (::mknod(device.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) {
        GTEST_SKIP() << "cannot make a device node here: " << std::strerror(errno);
    }
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    ASSERT_GE(::inotify_add_watch(events, device.c_str(), IN_OPEN), 0);

    std::string swapped;
    std::string outcome;
    {
        ArmedFault armed({.call = SystemCall::Open, .folder = shared, .error = 0, .before = [&] {
                              swapped = RunWithoutRootRights([&] {
                                  std::error_code error;
                                  fs::remove(program, error);
                                  fs::create_symlink(device, program, error);
                                  return error ? error.message() : "swapped";
                              });
                          }});
        outcome = OutcomeOfUpdate(program);
    }
    char event[sizeof(inotify_event) + NAME_MAX + 1];
    const ssize_t opened = ::read(events, event, sizeof event);
    ::close(events);

    ASSERT_EQ(swapped, "swapped");
    EXPECT_EQ(outcome, kShowInvalidPath);
    EXPECT_LT(opened, 0) << "the device was opened";
    EXPECT_EQ(EntriesOf(shared), std::vector<std::string>{"Corvane.exe"});
}

// The name held another file when the new one was swapped in, so the swap
// is undone; but meanwhile another program took that file away from the
// temporary name, and the undo cannot happen. The name now holds the new
// content: the report must not say that the file is unchanged.
TEST(FileChange, AnUndoOfTheSwapThatFailsIsNotReportedAsUnchanged) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    const std::string otherBytes = MakeProgramImage(4096, {});
    const auto takeAwayTheTemporaryName = [&dir] {
        for (const std::string& entry : EntriesOf(dir.path())) {
            if (entry.starts_with(".corvane-")) {
                fs::rename(dir / entry, dir / "taken");
            }
        }
    };

    // The name changes once the typed path was checked, as the new file is
    // synced just before the swap. The first rename is the swap; the
    // second, its undo.
    ArmedFault nameChanged(
        {.call = SystemCall::Fsync, .folder = dir.path(), .error = 0, .before = [&] {
             fs::remove(program);
             WriteFileBytes(program, otherBytes);
         }});
    ArmedFault nameTakenAway({.call = SystemCall::Renameat2,
                              .folder = dir.path(),
                              .error = 0,
                              .before = takeAwayTheTemporaryName,
                              .skip = 1});
    const std::string outcome = OutcomeOfChangeAfterOpen(program, [] { return std::string(); });

    EXPECT_EQ(outcome, kReplaced + "|may be partly changed");
    // The name holds the new file (with what was read), the other file is
    // where it was taken to, and nothing else was touched.
    EXPECT_TRUE(ReadFileBytes(program) == MakeUnpatchedImage());
    EXPECT_EQ(ReadFileBytes(dir / "taken"), otherBytes);
    EXPECT_EQ(EntriesOf(dir.path()), (std::vector<std::string>{"Corvane.exe", "taken"}));
}

struct StolenNameCase {
    std::string name;
    // The error of the exchange (0: the file system exchanges names).
    int exchangeError;
    std::string expected;
    // What the program's name holds afterwards: the file that was read, or
    // the other user's file, which the name could not be given back from.
    bool programKeepsItsContent;
};

void PrintTo(const StolenNameCase& row, std::ostream* out) {
    *out << row.name;
}

// In a folder that another user controls, that user moves the new file away
// from its temporary name between the link and the swap, and puts a file of
// their own under that name. The swap then puts the other file in the
// program's place: it must never be reported as complete, nor must the new
// file, under the other user's name, get setuid. Where names can be
// exchanged, the exchange is undone and the file is as it was.
class TemporaryNameStolenBeforeTheSwap : public ::testing::TestWithParam<StolenNameCase> {};

TEST_P(TemporaryNameStolenBeforeTheSwap, IsReportedAndTheNewFileGetsNoSetuid) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    ASSERT_EQ(::chmod(program.c_str(), 04755), 0);
    const std::string otherBytes = "the other user's file";
    std::string temporaryName;
    const auto steal = [&] {
        for (const std::string& entry : EntriesOf(dir.path())) {
            if (entry.starts_with(".corvane-")) {
                temporaryName = entry;
                fs::rename(dir / entry, dir / "moved away");
                WriteFileBytes(dir / entry, otherBytes);
            }
        }
    };

    ArmedFault armed({.call = SystemCall::Renameat2,
                      .folder = dir.path(),
                      .error = GetParam().exchangeError,
                      .before = steal,
                      .failures = 1});
    EXPECT_EQ(OutcomeOfUpdate(program), program.string() + "|" + GetParam().expected);
    ASSERT_FALSE(temporaryName.empty()) << "the new file never had a temporary name";
    const fs::path movedAway = dir / "moved away";
    EXPECT_TRUE(ReadFileBytes(movedAway) == MakePatchedImage());
    EXPECT_EQ(PermissionBitsOf(movedAway) & (S_ISUID | S_ISGID), 0u);
    std::vector<std::string> expectedEntries{"Corvane.exe", "moved away"};
    if (GetParam().programKeepsItsContent) {
        EXPECT_TRUE(ReadFileBytes(program) == MakeUnpatchedImage());
        EXPECT_EQ(PermissionBitsOf(program), 04755u);
        EXPECT_EQ(ReadFileBytes(dir / temporaryName), otherBytes);
        expectedEntries.insert(expectedEntries.begin(), temporaryName);
    } else {
        EXPECT_EQ(ReadFileBytes(program), otherBytes);
    }
    EXPECT_EQ(EntriesOf(dir.path()), expectedEntries);
}

INSTANTIATE_TEST_SUITE_P(FileChange, TemporaryNameStolenBeforeTheSwap,
                         ::testing::Values(StolenNameCase{"NamesExchanged", 0, kReplaced, true},
                                           // The file system cannot exchange: the new file is
                                           // renamed over the name, and the file that was read
                                           // has no name left.
                                           StolenNameCase{"NoExchange", EINVAL,
                                                          kReplaced + "|may be partly changed",
                                                          false}),
                         [](const auto& info) { return info.param.name; });

} // namespace
