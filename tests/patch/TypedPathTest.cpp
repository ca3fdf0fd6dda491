// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The path as it was typed: looked up once, from descriptors (also through
// the Wine prefix and to a real path longer than the system names), and
// checked to still lead to the file that was read before anything is put in
// its place.
#include "SystemCallFaults.h"
#include "UpdateOutcome.h"
#include "patch/FileLayer.h"
#include "patch/TargetFile.h"
#include "support/ChildProcess.h"
#include "support/ExpectedMessages.h"
#include "support/ProgramImages.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

using corvane::TargetFile;
using corvane::UpdateFailure;
using namespace corvane::test;

namespace fs = std::filesystem;

namespace {

const std::string kReplaced(corvane::kReplacedReason);

// Opens path, reads it, lets change act, then puts the content read, with
// its first four bytes changed, in the file's place. In a child with a
// deadline, so that a step that blocks (on a FIFO) fails the test. Returns
// "replaced", "not opened", or "operation|reason" of the failure.
std::string OutcomeOfChangeBeforeReplace(const std::string& path,
                                         const std::function<void()>& change) {
    return RunInChildProcess([&]() -> std::string {
        ::alarm(20);
        try {
            std::optional<TargetFile> file = TargetFile::Open(path);
            if (!file) {
                return "not opened";
            }
            corvane::FileContent content = file->Content();
            content.Overlay(0, "XXXX");
            change();
            const std::vector<corvane::ChangedSpan> changes{{0, 4}};
            file->Replace(content, changes);
            return "replaced";
        } catch (const UpdateFailure& failure) {
            return std::string(failure.operation()) + "|" + failure.reason() + StateSuffix(failure);
        }
    });
}

// A tmpfs mounted for one test, unmounted when it goes.
class SmallDisk {
public:
    SmallDisk(const fs::path& where, const char* options) : where_(where) {
        fs::create_directory(where_);
        mounted_ = ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options) == 0;
    }
    ~SmallDisk() {
        if (mounted_) {
            ::umount2(where_.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path where_;
    bool mounted_ = false;
};

// What another user puts under the typed name once the file's folder was
// renamed away.
struct PutUnderTheName {
    const char* name;
    void (*put)(const fs::path& typedName);
    void (*expectUnchanged)(const fs::path& typedName);
};

void PrintTo(const PutUnderTheName& row, std::ostream* out) {
    *out << row.name;
}

const std::string kOtherBytes = "another user's file";

const PutUnderTheName kFifo{"Fifo",
                            [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
                            [](const fs::path& at) { EXPECT_TRUE(fs::is_fifo(at)); }};
const PutUnderTheName kOtherFile{
    "OtherFile", [](const fs::path& at) { WriteFileBytes(at, kOtherBytes); },
    [](const fs::path& at) { EXPECT_EQ(ReadFileBytes(at), kOtherBytes); }};

// Between the read and the writing, another user renames the folder of the
// file and puts a FIFO or a file of theirs under the typed path. The opened
// file and its folder are still what they were, but the typed path leads
// elsewhere: nothing is written, neither by the swap nor in place (on a disk
// without a free inode, where no new file can be made).
class FolderMovedAway : public ::testing::TestWithParam<std::tuple<bool, PutUnderTheName>> {};

TEST_P(FolderMovedAway, NothingIsWrittenAndTheFileIsReportedReplaced) {
    const bool inPlace = std::get<0>(GetParam());
    const PutUnderTheName& thing = std::get<1>(GetParam());
    TempDir dir;
    std::optional<SmallDisk> disk;
    fs::path base = dir.path();
    if (inPlace) {
        // The root, the two folders, the file and what is put under its
        // name: no inode is left for a new file.
        disk.emplace(dir / "disk", "size=1m,nr_inodes=5");
        if (!disk->mounted()) {
            GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
        }
        base = dir / "disk";
    }
    fs::create_directory(base / "sub");
    const fs::path typed = base / "sub" / "Corvane.exe";
    WriteFileBytes(typed, MakeUnpatchedImage());

    const std::string outcome = OutcomeOfChangeBeforeReplace(typed.string(), [&] {
        fs::rename(base / "sub", base / "moved");
        fs::create_directory(base / "sub");
        thing.put(typed);
    });

    const std::string step =
        inPlace ? "write the changes into the file" : "put the updated copy in place of the file";
    EXPECT_EQ(outcome, step + "|" + kReplaced);
    EXPECT_TRUE(ReadFileBytes(base / "moved" / "Corvane.exe") == MakeUnpatchedImage())
        << "the file that was moved away was written";
    EXPECT_EQ(EntriesOf(base / "moved"), std::vector<std::string>{"Corvane.exe"});
    thing.expectUnchanged(typed);
    EXPECT_EQ(EntriesOf(base / "sub"), std::vector<std::string>{"Corvane.exe"});
}

INSTANTIATE_TEST_SUITE_P(TypedPath, FolderMovedAway,
                         ::testing::Combine(::testing::Values(false, true),
                                            ::testing::Values(kFifo, kOtherFile)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "InPlace_" : "Swap_") +
                                    std::get<1>(info.param).name;
                         });

// Sets WINEPREFIX for one test and puts back what was there.
class WinePrefixSet {
public:
    explicit WinePrefixSet(const fs::path& prefix) {
        if (const char* old = std::getenv("WINEPREFIX")) {
            saved_ = old;
        }
        ::setenv("WINEPREFIX", prefix.c_str(), 1);
    }
    ~WinePrefixSet() {
        saved_ ? ::setenv("WINEPREFIX", saved_->c_str(), 1) : ::unsetenv("WINEPREFIX");
    }
    WinePrefixSet(const WinePrefixSet&) = delete;
    WinePrefixSet& operator=(const WinePrefixSet&) = delete;

private:
    std::optional<std::string> saved_;
};

// Run as root with a Wine prefix in a folder that another user may write:
// once the path was followed to the program's folder, that user moves the
// prefix away and puts a link to a prefix of their own in its place, whose
// C: leads to another file of root's. The file is opened from the folder the
// walk reached, and as the typed path now leads elsewhere, nothing is written;
// the file root never named is not even opened.
TEST(TypedPath, AsRootAPrefixSwappedAfterTheWalkLeadsToNoOtherFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, with a Wine prefix in a folder of another user";
    }
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    const fs::path prefix = shared / "prefix";
    const fs::path programFolder = prefix / "drive_c" / "Program Files" / "Corvane";
    fs::create_directories(programFolder);
    fs::create_directories(prefix / "dosdevices");
    fs::create_symlink("../drive_c", prefix / "dosdevices" / "c:");
    WriteFileBytes(programFolder / "Corvane.exe", MakeUnpatchedImage());
    const fs::path victim = dir / "victim" / "Program Files" / "Corvane" / "Corvane.exe";
    fs::create_directories(victim.parent_path());
    WriteFileBytes(victim, MakeUnpatchedImage());
    const WinePrefixSet winePrefix(prefix);
    const std::string typed = R"(C:\Program Files\Corvane\Corvane.exe)";
    // The kernel reports every open of the other file for reading or writing.
    const int events = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(events, 0);
    ASSERT_GE(::inotify_add_watch(events, victim.c_str(), IN_OPEN), 0);

    std::string swapped;
    std::string outcome;
    {
        ArmedFault armed(
            {.call = SystemCall::Open, .folder = programFolder, .error = 0, .before = [&] {
                 swapped = RunWithoutRootRights([&]() -> std::string {
                     try {
                         fs::create_directories(shared / "theirs" / "dosdevices");
                         fs::create_symlink(dir / "victim",
                                            shared / "theirs" / "dosdevices" / "c:");
                         fs::rename(prefix, shared / "moved");
                         fs::create_symlink(shared / "theirs", prefix);
                         return "swapped";
                     } catch (const fs::filesystem_error& error) {
                         return error.what();
                     }
                 });
             }});
        outcome = OutcomeOfUpdate(typed);
    }

    char event[sizeof(inotify_event) + NAME_MAX + 1];
    const ssize_t opened = ::read(events, event, sizeof event);
    ::close(events);

    ASSERT_EQ(swapped, "swapped");
    EXPECT_EQ(outcome, typed + "|put the updated copy in place of the file|" + kReplaced);
    EXPECT_LT(opened, 0) << "a file outside the checked prefix was opened";
    EXPECT_TRUE(ReadFileBytes(victim) == MakeUnpatchedImage())
        << "a file outside the checked prefix was updated";
    EXPECT_EQ(EntriesOf(victim.parent_path()), std::vector<std::string>{"Corvane.exe"});
    const fs::path ownFile = shared / "moved" / "drive_c" / "Program Files" / "Corvane";
    EXPECT_TRUE(ReadFileBytes(ownFile / "Corvane.exe") == MakeUnpatchedImage());
    EXPECT_EQ(EntriesOf(ownFile), std::vector<std::string>{"Corvane.exe"});
}

// Removes name in folder and all below it from descriptors: a path to the
// bottom may be longer than the system takes.
void RemoveTree(int folder, const std::string& name) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return;
    }
    if (S_ISDIR(status.st_mode)) {
        const int fd =
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* entries = fd < 0 ? nullptr : ::fdopendir(fd);
        if (entries == nullptr) {
            return;
        }
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(entries)) {
            const std::string entryName = entry->d_name;
            if (entryName != "." && entryName != "..") {
                names.push_back(entryName);
            }
        }
        for (const std::string& entryName : names) {
            RemoveTree(::dirfd(entries), entryName);
        }
        ::closedir(entries);
    }
    ::unlinkat(folder, name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0);
}

// A chain of folders whose real path is longer than the kernel names
// (PATH_MAX, 4096 bytes), reached by the short path top/hop1/hop2 through two
// links, each to half of the chain. Removed when it goes.
class DeepFolders {
public:
    explicit DeepFolders(const fs::path& top) : top_(top) {
        const std::string name(200, 'd');
        std::string halves[2];
        int folder = ::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        for (int level = 0; level < 24; ++level) {
            std::string& half = halves[level / 12];
            half += (half.empty() ? "" : "/") + name;
            EXPECT_EQ(::mkdirat(folder, name.c_str(), 0755), 0);
            const int next = ::openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ::close(folder);
            folder = next;
        }
        ::close(folder);
        fs::create_symlink(halves[0], top / "hop1");
        fs::create_symlink(halves[1], top / "hop1" / "hop2");
        firstName_ = name;
        longPath_ = top / halves[0] / halves[1];
    }
    ~DeepFolders() {
        RemoveTree(AT_FDCWD, (top_ / firstName_).string());
        ::unlink((top_ / "hop1").c_str());
    }
    DeepFolders(const DeepFolders&) = delete;
    DeepFolders& operator=(const DeepFolders&) = delete;

    // The short path to the deepest folder.
    fs::path bottom() const { return top_ / "hop1" / "hop2"; }
    // The path to it through every folder of the chain.
    const fs::path& longPath() const { return longPath_; }

private:
    fs::path top_;
    fs::path longPath_;
    std::string firstName_;
};

TEST(TypedPath, AFileWhoseRealPathIsLongerThanTheSystemNamesIsUpdated) {
    const TempDir dir;
    const DeepFolders deep(dir.path());
    const fs::path program = deep.bottom() / "Corvane.exe";
    WriteFileBytes(program, MakeUnpatchedImage());
    // What the kernel says of the opened file's path: too long to name.
    const int opened = ::open(program.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    char target[8192];
    const ssize_t length =
        ::readlink(("/proc/self/fd/" + std::to_string(opened)).c_str(), target, sizeof target);
    const int readlinkError = errno;
    ::close(opened);
    ASSERT_LT(length, 0) << "the real path is short enough to name";
    ASSERT_EQ(readlinkError, ENAMETOOLONG);

    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    EXPECT_EQ(EntriesOf(deep.bottom()), std::vector<std::string>{"Corvane.exe"});
}

// A typed path longer than the kernel takes in one call is walked a piece at
// a time: the file is updated as through the short path, and a missing or a
// wrong folder deep in it is still an invalid path.
TEST(TypedPath, ATypedPathLongerThanTheSystemTakesIsWalked) {
    const TempDir dir;
    const DeepFolders deep(dir.path());
    WriteFileBytes(deep.bottom() / "Corvane.exe", MakeUnpatchedImage());
    const std::string typed = (deep.longPath() / "Corvane.exe").string();
    ASSERT_GT(typed.size(), std::size_t{PATH_MAX});
    // The system itself refuses the path.
    ASSERT_LT(::open(typed.c_str(), O_RDONLY | O_CLOEXEC), 0);
    ASSERT_EQ(errno, ENAMETOOLONG);

    std::string missing = typed;
    missing.replace(missing.size() - 40, 1, "x"); // a name in the last folders
    EXPECT_EQ(OutcomeOfUpdate(missing), kShowInvalidPath);
    const std::string doubled = deep.longPath().string() + "//Corvane.exe";
    std::string relative = typed;
    relative.erase(0, dir.path().string().size() + 1);
    const fs::path workingFolder = fs::current_path();
    fs::current_path(dir.path());
    const std::string outcome = OutcomeOfUpdate(relative);
    fs::current_path(workingFolder);

    EXPECT_EQ(outcome, kEndProgram);
    EXPECT_TRUE(ReadFileBytes(deep.bottom() / "Corvane.exe") == MakePatchedImage());
    EXPECT_EQ(OutcomeOfUpdate(doubled), kWaitOff); // already updated
    EXPECT_EQ(EntriesOf(deep.bottom()), std::vector<std::string>{"Corvane.exe"});
}

} // namespace
