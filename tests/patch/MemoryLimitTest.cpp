// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The update under a real memory limit: it reads the file where it is and
// never holds it whole, so a file larger than the memory the program may
// take is updated under that limit, in a few megabytes; only a program left
// without the memory an update needs is refused, before the file is read.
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
#include <linux/magic.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::uint64_t kLimit = 256u << 20;
constexpr std::uint64_t kLargeFileSize = kLimit + (128u << 20);
// The most an update may hold, whatever the file's size.
constexpr std::uint64_t kMostResidentKibibytes = 64 << 10;

// Under AddressSanitizer the resident set is mostly the sanitizer's (its
// shadow, the freed blocks it keeps back): no measure of the update's.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSetIsTheUpdates = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentSetIsTheUpdates = false;
#else
constexpr bool kResidentSetIsTheUpdates = true;
#endif
#else
constexpr bool kResidentSetIsTheUpdates = true;
#endif

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); 0 when missing.
std::uint64_t StatusKibibytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field + ":")) {
            return std::stoull(line.substr(field.size() + 1));
        }
    }
    return 0;
}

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
// report of a failure, or the calls the notifier got; then, where its peak
// resident set rose more than kMostResidentKibibytes above what the child
// had from its parent, by how much.
std::string UpdateInChildProcess(const MemoryLimit& limit, const MemoryLimitedGroup* group,
                                 const fs::path& path) {
    return RunInChildProcess([&]() -> std::string {
        if (!limit.enter(group)) {
            return "the limit could not be set";
        }
        // The peak starts anew at what the child has now (clear_refs 5).
        const bool peakReset = WriteValue("/proc/self/clear_refs", "5");
        const std::uint64_t before = StatusKibibytes("VmRSS");
        RecordingNotifier notifier;
        std::string outcome;
        if (const std::optional<std::string> report =
                PerformUpdateOrReport(path.string(), notifier)) {
            outcome = *report;
        } else {
            outcome = notifier.calls.empty() ? "" : notifier.calls.back();
        }
        const std::uint64_t peak = StatusKibibytes("VmHWM");
        if (!peakReset || peak == 0) {
            outcome += " | the peak resident set cannot be measured here";
        } else if (kResidentSetIsTheUpdates && peak > before + kMostResidentKibibytes) {
            outcome += " | peak resident " + std::to_string(peak - before) + " KiB above the " +
                       std::to_string(before) + " KiB before";
        }
        return outcome;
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

// The last size bytes of a file.
std::string TailOf(const fs::path& file, std::size_t size) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(-static_cast<std::streamoff>(size), std::ios::end);
    std::string tail(size, '\0');
    in.read(tail.data(), static_cast<std::streamsize>(size));
    tail.resize(static_cast<std::size_t>(in.gcount()));
    return tail;
}

bool IsOnTmpfs(const fs::path& folder) {
    struct statfs fileSystem {};
    return ::statfs(folder.c_str(), &fileSystem) == 0 &&
           static_cast<std::uint64_t>(fileSystem.f_type) == TMPFS_MAGIC;
}

// The texts in the last kilobytes of a file larger than the limit: the whole
// file is searched and copied.
TEST_P(UnderAMemoryLimit, AFileLargerThanTheLimitIsUpdated) {
    const std::string image = MakeUnpatchedImage();
    const ProgramFolder dir("");
    const fs::path large = dir.program();
    if (GetParam().needsGroup && IsOnTmpfs(dir.path())) {
        GTEST_SKIP() << "the temporary folder is a tmpfs, whose files are memory of the group";
    }
    fs::resize_file(large, kLargeFileSize - image.size());
    {
        std::ofstream out(large, std::ios::binary | std::ios::app);
        out << image;
    }

    EXPECT_EQ(UpdateUnderLimit(large), kEndProgram);
    EXPECT_EQ(fs::file_size(large), kLargeFileSize);
    EXPECT_TRUE(TailOf(large, image.size()) == MakePatchedImage());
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

// A program left with less memory than an update needs is refused before
// the file is read, with the reason, and the file stays as it was.
TEST(MemoryLimit, WithoutTheMemoryAnUpdateNeedsTheFileIsNotRead) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const MemoryLimit almostNone{"AlmostNoAddressSpace", false, [](const MemoryLimitedGroup*) {
                                     const rlim_t bytes = AddressSpaceInUse() + (4u << 20);
                                     const rlimit limit{bytes, bytes};
                                     return ::setrlimit(RLIMIT_AS, &limit) == 0;
                                 }};
    const std::string report = UpdateInChildProcess(almostNone, nullptr, dir.program());
    EXPECT_THAT(report, StartsWith("Could not read the file \"" + dir.program().string() +
                                   "\": The memory available to this program is too little for "
                                   "the update (it needs 20 MiB, "));
    EXPECT_THAT(report, EndsWith(" are available).\n\nThe file has not been changed."));
    EXPECT_TRUE(ReadFileBytes(dir.program()) == MakeUnpatchedImage());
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
