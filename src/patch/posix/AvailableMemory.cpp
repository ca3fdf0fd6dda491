// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The memory this process may still take on Linux: its cgroups' limits, its
// resource limits and the memory the system has available.
#include "patch/AvailableMemory.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

std::uint64_t Left(std::uint64_t limit, std::uint64_t used) {
    return limit > used ? limit - used : 0;
}

// A file that holds one number; none for "max" or when it cannot be read.
std::optional<std::uint64_t> NumberIn(const fs::path& file) {
    std::ifstream in(file);
    std::uint64_t value = 0;
    if (in >> value) {
        return value;
    }
    return std::nullopt;
}

// The number after name on a line "name value" or "name: value kB".
std::optional<std::uint64_t> FieldOf(const fs::path& file, const std::string& name) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key;
        std::uint64_t value = 0;
        if (fields >> key >> value && (key == name || key == name + ":")) {
            return value;
        }
    }
    return std::nullopt;
}

bool CommaListHas(const std::string& list, const std::string& name) {
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ',')) {
        if (item == name) {
            return true;
        }
    }
    return false;
}

// The files of one version of the cgroup memory controller.
struct MemoryController {
    const char* fileSystem;             // its type in /proc/self/mounts
    const char* controller;             // named in the mount's options and in /proc/self/cgroup;
                                        // empty for the unified hierarchy
    std::vector<const char*> limits;    // each a limit of the group and what it holds
    const char* usage;                  // what the group uses now, file cache included
    std::vector<const char*> fileCache; // in memory.stat: cache the kernel drops to make room
};

const MemoryController kControllers[] = {
    // cgroup v2; past memory.high the kernel throttles the group hard.
    {"cgroup2",
     "",
     {"memory.max", "memory.high"},
     "memory.current",
     {"active_file", "inactive_file"}},
    // cgroup v1, where a system still mounts the memory controller there.
    {"cgroup",
     "memory",
     {"memory.limit_in_bytes"},
     "memory.usage_in_bytes",
     {"total_active_file", "total_inactive_file"}},
};

// Where the controller's hierarchy is mounted.
std::optional<fs::path> MountOf(const MemoryController& controller) {
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, type, options;
        if (fields >> device >> mountPoint >> type >> options && type == controller.fileSystem &&
            (*controller.controller == '\0' || CommaListHas(options, controller.controller))) {
            return fs::path(mountPoint);
        }
    }
    return std::nullopt;
}

// This process's group in the controller's hierarchy, relative to its mount.
std::optional<fs::path> GroupOf(const MemoryController& controller) {
    std::ifstream groups("/proc/self/cgroup");
    std::string line;
    while (std::getline(groups, line)) {
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            continue;
        }
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const bool unified = line.compare(0, first, "0") == 0 && controllers.empty();
        if (*controller.controller == '\0' ? unified
                                           : CommaListHas(controllers, controller.controller)) {
            return fs::path(line.substr(second + 1)).relative_path();
        }
    }
    return std::nullopt;
}

// What the limits of this process's group and of each group above it leave.
std::uint64_t CgroupLeft(const MemoryController& controller) {
    const std::optional<fs::path> mount = MountOf(controller);
    const std::optional<fs::path> group = GroupOf(controller);
    if (!mount || !group) {
        return kUnlimited;
    }
    std::uint64_t left = kUnlimited;
    for (fs::path relative = *group;; relative = relative.parent_path()) {
        const fs::path folder = *mount / relative;
        std::uint64_t used = NumberIn(folder / controller.usage).value_or(0);
        for (const char* cache : controller.fileCache) {
            used -= std::min(used, FieldOf(folder / "memory.stat", cache).value_or(0));
        }
        for (const char* limit : controller.limits) {
            if (const std::optional<std::uint64_t> bytes = NumberIn(folder / limit)) {
                left = std::min(left, Left(*bytes, used));
            }
        }
        if (relative.empty()) {
            return left;
        }
    }
}

// What a resource limit leaves of it, with used bytes of it taken already.
std::uint64_t ResourceLimitLeft(int resource, std::uint64_t used) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kUnlimited;
    }
    return Left(limit.rlim_cur, used);
}

} // namespace

std::uint64_t AvailableMemory() {
    std::uint64_t available = kUnlimited;
    if (const std::optional<std::uint64_t> kibibytes = FieldOf("/proc/meminfo", "MemAvailable")) {
        available = *kibibytes * 1024;
    }
    // In pages: the address space, then its private writable part (data and stack).
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
    statm >> size >> resident >> shared >> text >> library >> data;
    const auto pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    available = std::min(available, ResourceLimitLeft(RLIMIT_AS, size * pageSize));
    available = std::min(available, ResourceLimitLeft(RLIMIT_DATA, data * pageSize));
    for (const MemoryController& controller : kControllers) {
        available = std::min(available, CgroupLeft(controller));
    }
    return available;
}

} // namespace corvane
