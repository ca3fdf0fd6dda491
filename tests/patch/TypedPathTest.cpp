// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The path as it was typed: looked up once, from descriptors, also to a
// real path longer than the system names.
#include "SystemCallFaults.h"
#include "UpdateOutcome.h"
#include "patch/FileLayer.h"
#include "patch/TargetFile.h"
#include "support/ChildProcess.h"
#include "support/ExpectedMessages.h"
#include "support/ProgramImages.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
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
    }
    ~DeepFolders() {
        RemoveTree(AT_FDCWD, (top_ / firstName_).string());
        ::unlink((top_ / "hop1").c_str());
    }
    DeepFolders(const DeepFolders&) = delete;
    DeepFolders& operator=(const DeepFolders&) = delete;

    // The short path to the deepest folder.
    fs::path bottom() const { return top_ / "hop1" / "hop2"; }

private:
    fs::path top_;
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

} // namespace
