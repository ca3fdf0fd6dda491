// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Stand-ins for system calls that fail on demand (SystemCallFaults.h).
#include "SystemCallFaults.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace corvane::test {
namespace {

// The armed plans, at most one for each call.
std::vector<FaultPlan> armedPlans;
std::map<SystemCall, int> touchedCalls;

std::string TargetOf(int fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    return length <= 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

// The folder of the file behind fd (the name may end in " (deleted)" for an
// unnamed file; its folder is what counts).
bool IsInFolder(int fd, const std::filesystem::path& folder) {
    const std::string name = TargetOf(fd);
    const std::string prefix = folder.string() + "/";
    return name.starts_with(prefix) && name.find('/', prefix.size()) == std::string::npos;
}

// True when the call must fail (errno is then set). inFolder tells whether
// the call is on a file of the plan's folder.
bool InjectFault(SystemCall call,
                 const std::function<bool(const std::filesystem::path&)>& inFolder) {
    const auto plan = std::ranges::find(armedPlans, call, &FaultPlan::call);
    if (plan == armedPlans.end() || !inFolder(plan->folder)) {
        return false;
    }
    if (plan->skip > 0) {
        --plan->skip;
        return false;
    }
    ++touchedCalls[call];
    if (plan->before) {
        const auto before = std::move(plan->before);
        plan->before = nullptr;
        before();
    }
    // before() may have armed or disarmed plans: plan may point elsewhere now.
    const auto still = std::ranges::find(armedPlans, call, &FaultPlan::call);
    if (still != armedPlans.end() && still->error != 0 && still->failures != 0) {
        if (still->failures > 0) {
            --still->failures;
        }
        errno = still->error;
        return true;
    }
    return false;
}

// For a call on the file fd.
bool InjectFault(SystemCall call, int fd) {
    return InjectFault(call, [fd](const auto& folder) { return IsInFolder(fd, folder); });
}

// For a call on a name in the folder fd.
bool InjectFaultOnName(SystemCall call, int folderFd) {
    return InjectFault(call,
                       [folderFd](const auto& folder) { return TargetOf(folderFd) == folder; });
}

// For a call on a path; the folder of the path as it really is, through
// any links in it. A reopen through /proc/self/fd is a call on that file.
bool InjectFaultOnPath(SystemCall call, const char* path) {
    constexpr std::string_view kOwnDescriptors = "/proc/self/fd/";
    if (const std::string_view text(path); text.starts_with(kOwnDescriptors)) {
        int fd = -1;
        const char* const first = path + kOwnDescriptors.size();
        const auto [end, error] = std::from_chars(first, path + text.size(), fd);
        if (error == std::errc{} && *end == '\0') {
            return InjectFault(call, fd);
        }
    }
    return InjectFault(call, [path](const auto& folder) {
        std::error_code error;
        const std::filesystem::path parent =
            std::filesystem::weakly_canonical(std::filesystem::path(path).parent_path(), error);
        return !error && parent == folder;
    });
}

// For a call on a name relative to the folder fd (a path of one name), or
// on a path.
bool InjectFaultOnNameIn(SystemCall call, int folderFd, const char* name) {
    if (folderFd == AT_FDCWD || std::string_view(name).find('/') != std::string_view::npos) {
        return InjectFaultOnPath(call, name);
    }
    return InjectFaultOnName(call, folderFd);
}

template <typename Function> Function* RealFunction(const char* name) {
    void* found = ::dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        ::abort();
    }
    return reinterpret_cast<Function*>(found);
}

} // namespace

ArmedFault::ArmedFault(FaultPlan plan) : call_(plan.call) {
    if (std::ranges::find(armedPlans, call_, &FaultPlan::call) != armedPlans.end()) {
        throw std::logic_error("a fault is armed for this call already");
    }
    plan.folder = std::filesystem::canonical(plan.folder);
    armedPlans.push_back(std::move(plan));
    touchedCalls[call_] = 0;
}

ArmedFault::~ArmedFault() {
    std::erase_if(armedPlans, [this](const FaultPlan& plan) { return plan.call == call_; });
}

int ArmedFault::calls() const {
    return touchedCalls[call_];
}

} // namespace corvane::test

using corvane::test::InjectFault;
using corvane::test::InjectFaultOnName;
using corvane::test::InjectFaultOnNameIn;
using corvane::test::InjectFaultOnPath;
using corvane::test::SystemCall;

// The mode is there only when the flags ask for a new file.
int OpenWithFaults(const char* name, const char* path, int flags, va_list arguments) {
    static auto* const real = corvane::test::RealFunction<int(const char*, int, ...)>(name);
    const bool withMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = withMode ? va_arg(arguments, mode_t) : 0;
    if (InjectFaultOnPath(SystemCall::Open, path)) {
        return -1;
    }
    return real(path, flags, mode);
}

extern "C" int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = OpenWithFaults("open", path, flags, arguments);
    va_end(arguments);
    return fd;
}

// The same call under its large-file name, which a build may use instead.
extern "C" int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = OpenWithFaults("open64", path, flags, arguments);
    va_end(arguments);
    return fd;
}

int OpenAtWithFaults(const char* name, int folder, const char* path, int flags, va_list arguments) {
    static auto* const real = corvane::test::RealFunction<int(int, const char*, int, ...)>(name);
    const bool withMode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    const mode_t mode = withMode ? va_arg(arguments, mode_t) : 0;
    if (InjectFaultOnNameIn(SystemCall::Open, folder, path)) {
        return -1;
    }
    return real(folder, path, flags, mode);
}

extern "C" int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = OpenAtWithFaults("openat", folder, path, flags, arguments);
    va_end(arguments);
    return fd;
}

// The same call under its large-file name, which a build may use instead.
extern "C" int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const int fd = OpenAtWithFaults("openat64", folder, path, flags, arguments);
    va_end(arguments);
    return fd;
}

// What a fortified build calls where the flags are not known when it is compiled.
extern "C" int __open_2(const char* path, int flags) {
    static auto* const real = corvane::test::RealFunction<int(const char*, int)>("__open_2");
    if (InjectFaultOnPath(SystemCall::Open, path)) {
        return -1;
    }
    return real(path, flags);
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    static auto* const real = corvane::test::RealFunction<ssize_t(int, void*, size_t)>("read");
    if (InjectFault(SystemCall::Read, fd)) {
        return -1;
    }
    return real(fd, buffer, count);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static auto* const real =
        corvane::test::RealFunction<ssize_t(int, void*, size_t, off_t)>("pread");
    if (InjectFault(SystemCall::Read, fd)) {
        return -1;
    }
    return real(fd, buffer, count, offset);
}

// The same call under its large-file name, which a build may use instead.
extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    static auto* const real =
        corvane::test::RealFunction<ssize_t(int, void*, size_t, off64_t)>("pread64");
    if (InjectFault(SystemCall::Read, fd)) {
        return -1;
    }
    return real(fd, buffer, count, offset);
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
    static auto* const real =
        corvane::test::RealFunction<ssize_t(int, const void*, size_t, off_t)>("pwrite");
    if (InjectFault(SystemCall::Pwrite, fd)) {
        return -1;
    }
    return real(fd, buffer, count, offset);
}

// The same call under its large-file name, which a build may use instead.
extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off64_t offset) {
    static auto* const real =
        corvane::test::RealFunction<ssize_t(int, const void*, size_t, off64_t)>("pwrite64");
    if (InjectFault(SystemCall::Pwrite, fd)) {
        return -1;
    }
    return real(fd, buffer, count, offset);
}

extern "C" int fsync(int fd) {
    static auto* const real = corvane::test::RealFunction<int(int)>("fsync");
    if (InjectFault(SystemCall::Fsync, fd)) {
        return -1;
    }
    return real(fd);
}

extern "C" ssize_t fgetxattr(int fd, const char* name, void* value, size_t size) {
    static auto* const real =
        corvane::test::RealFunction<ssize_t(int, const char*, void*, size_t)>("fgetxattr");
    if (InjectFault(SystemCall::Fgetxattr, fd)) {
        return -1;
    }
    return real(fd, name, value, size);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned int flags) {
    static auto* const real =
        corvane::test::RealFunction<int(int, const char*, int, const char*, unsigned int)>(
            "renameat2");
    if (InjectFaultOnName(SystemCall::Renameat2, fromFolder)) {
        return -1;
    }
    return real(fromFolder, from, toFolder, to, flags);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    static auto* const real =
        corvane::test::RealFunction<int(int, const char*, const void*, size_t, int)>("fsetxattr");
    if (InjectFault(SystemCall::Fsetxattr, fd)) {
        return -1;
    }
    return real(fd, name, value, size, flags);
}

// What a fortified build calls for openat() where the flags are not known
// when it is compiled.
extern "C" int __openat_2(int folder, const char* path, int flags) {
    static auto* const real = corvane::test::RealFunction<int(int, const char*, int)>("__openat_2");
    if (InjectFaultOnNameIn(SystemCall::Open, folder, path)) {
        return -1;
    }
    return real(folder, path, flags);
}
