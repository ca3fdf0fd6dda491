// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The update under a real memory limit: a file larger than the memory the
// program may take is refused before it is read, with a reason, and left as
// it was; a file that fits is updated under the same limit.
#include "patch/PerformUpdate.h"
#include "support/ChildProcess.h"
#include "support/ExpectedMessages.h"
#include "support/ProgramImages.h"
#include "support/RecordingNotifier.h"
#include "support/TestFolder.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::uint64_t kLimit = 256u << 20;
constexpr std::uint64_t kLargeFileSize = std::uint64_t{1} << 30;

bool WriteValue(const fs::path& file, const std::string& value) {
    std::ofstream out(file);
    out << value;
    out.flush();
    return static_cast<bool>(out);
}

// A new cgroup that holds at most kLimit bytes, removed when the object
// goes: in the unified hierarchy (cgroup v2) where it has the memory
// controller, else in cgroup v1's memory hierarchy.
class MemoryLimitedGroup {
public:
    MemoryLimitedGroup() {
        if (::geteuid() != 0) {
            whyNot_ = "making a cgroup needs root";
            return;
        }
        std::ifstream mounts("/proc/self/mounts");
        std::string line;
        std::optional<fs::path> unified, memoryV1;
        while (std::getline(mounts, line)) {
            std::istringstream fields(line);
            std::string device, mountPoint, type, options;
            fields >> device >> mountPoint >> type >> options;
            if (type == "cgroup2") {
                unified = mountPoint;
            } else if (type == "cgroup" &&
                       ("," + options + ",").find(",memory,") != std::string::npos) {
                memoryV1 = mountPoint;
            }
        }
        const std::string name = "corvane-memory-test-" + std::to_string(::getpid());
        if (unified && ReadFileBytes(*unified / "cgroup.subtree_control").find("memory") !=
                           std::string::npos) {
            Make(*unified / name, "memory.max");
            WriteValue(folder_ / "memory.swap.max", "0");
        } else if (memoryV1) {
            Make(*memoryV1 / name, "memory.limit_in_bytes");
        } else {
            whyNot_ = "no cgroup hierarchy here has the memory controller";
        }
    }
    ~MemoryLimitedGroup() {
        if (!folder_.empty()) {
            ::rmdir(folder_.c_str());
        }
    }

    // Why no group could be made; empty when it was.
    const std::string& whyNot() const { return whyNot_; }

    // Moves the calling process into the group.
    bool Join() const { return WriteValue(folder_ / "cgroup.procs", std::to_string(::getpid())); }

private:
    void Make(const fs::path& folder, const char* limitFile) {
        std::error_code error;
        if (!fs::create_directory(folder, error)) {
            whyNot_ =
                "cannot make a cgroup in " + folder.parent_path().string() + ": " + error.message();
            return;
        }
        folder_ = folder;
        if (!WriteValue(folder / limitFile, std::to_string(kLimit))) {
            whyNot_ = std::string("cannot set ") + limitFile;
        }
    }

    fs::path folder_;
    std::string whyNot_;
};

struct MemoryLimit {
    const char* name;
    bool needsGroup;
    // Puts this process under the limit (in the group, when it needs one);
    // false when it cannot.
    std::function<bool(const MemoryLimitedGroup*)> enter;
};

void PrintTo(const MemoryLimit& row, std::ostream* out) {
    *out << row.name;
}

// What an update of path reports in a child process under the limit: the
// report of a failure, or the calls the notifier got.
std::string UpdateInChildProcess(const MemoryLimit& limit, const MemoryLimitedGroup* group,
                                 const fs::path& path) {
    return RunInChildProcess([&]() -> std::string {
        if (!limit.enter(group)) {
            return "the limit could not be set";
        }
        RecordingNotifier notifier;
        if (const std::optional<std::string> report =
                PerformUpdateOrReport(path.string(), notifier)) {
            return *report;
        }
        return notifier.calls.empty() ? "" : notifier.calls.back();
    });
}

class UnderAMemoryLimit : public ::testing::TestWithParam<MemoryLimit> {
protected:
    void SetUp() override {
        if (GetParam().needsGroup) {
            group_.emplace();
            if (!group_->whyNot().empty()) {
                GTEST_SKIP() << group_->whyNot();
            }
        }
    }
    std::string UpdateUnderLimit(const fs::path& path) {
        return UpdateInChildProcess(GetParam(), group_ ? &*group_ : nullptr, path);
    }
    std::optional<MemoryLimitedGroup> group_;
};

// The first size bytes of a file.
std::string HeadOf(const fs::path& file, std::size_t size) {
    std::ifstream in(file, std::ios::binary);
    std::string head(size, '\0');
    in.read(head.data(), static_cast<std::streamsize>(size));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head;
}

TEST_P(UnderAMemoryLimit, AFileLargerThanTheLimitIsRefusedBeforeItIsRead) {
    // The four texts at its start, then a hole up to its size.
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path large = dir.program();
    fs::resize_file(large, kLargeFileSize);
    struct stat before {};
    ASSERT_EQ(::stat(large.c_str(), &before), 0);

    const std::string report = UpdateUnderLimit(large);

    EXPECT_THAT(report, StartsWith("Could not read the file \"" + large.string() +
                                   "\": The file is too large for the memory available to "
                                   "this program (it needs 1.0 GiB, "));
    EXPECT_THAT(report, EndsWith(" are available).\n\nThe file has not been changed."));
    struct stat after {};
    ASSERT_EQ(::stat(large.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_blocks, before.st_blocks) << "blocks were written";
    EXPECT_TRUE(after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                after.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
        << "the file was written";
    EXPECT_TRUE(HeadOf(large, MakeUnpatchedImage().size()) == MakeUnpatchedImage());
    EXPECT_THAT(EntriesOf(dir.path()), ::testing::ElementsAre("Corvane.exe"));
}

TEST_P(UnderAMemoryLimit, AFileThatFitsIsUpdated) {
    const ProgramFolder dir(MakeUnpatchedImage(8u << 20));
    const fs::path program = dir.program();

    EXPECT_EQ(UpdateUnderLimit(program), kEndProgram);
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage(8u << 20));
}

// The address space this process has now, in bytes.
std::uint64_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

INSTANTIATE_TEST_SUITE_P(, UnderAMemoryLimit,
                         ::testing::Values(
                             // As containers and systemd-run -p MemoryMax= set it.
                             MemoryLimit{
                                 "CgroupMemoryLimit", true,
                                 [](const MemoryLimitedGroup* group) { return group->Join(); }},
                             // As ulimit -v sets it.
                             MemoryLimit{"AddressSpaceLimit", false,
                                         [](const MemoryLimitedGroup*) {
                                             const rlim_t bytes = AddressSpaceInUse() + kLimit;
                                             const rlimit limit{bytes, bytes};
                                             return ::setrlimit(RLIMIT_AS, &limit) == 0;
                                         }}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace corvane::test
