// Stand-ins for system calls that fail on demand (SystemCallFaults.h).
#include "SystemCallFaults.h"

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace corvane::test {
namespace {

std::optional<FaultPlan> armedPlan;
int touchedCalls = 0;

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
    if (!armedPlan || armedPlan->call != call || !inFolder(armedPlan->folder)) {
        return false;
    }
    if (armedPlan->skip > 0) {
        --armedPlan->skip;
        return false;
    }
    ++touchedCalls;
    if (armedPlan->before) {
        const auto before = std::move(armedPlan->before);
        armedPlan->before = nullptr;
        before();
    }
    if (armedPlan->error != 0 && armedPlan->failures != 0) {
        if (armedPlan->failures > 0) {
            --armedPlan->failures;
        }
        errno = armedPlan->error;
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

// For a call on a path.
bool InjectFaultOnPath(SystemCall call, const char* path) {
    return InjectFault(call, [path](const auto& folder) {
        return std::filesystem::path(path).parent_path() == folder;
    });
}

template <typename Function> Function* RealFunction(const char* name) {
    void* found = ::dlsym(RTLD_NEXT, name);
    if (found == nullptr) {
        ::abort();
    }
    return reinterpret_cast<Function*>(found);
}

} // namespace

ArmedFault::ArmedFault(FaultPlan plan) {
    if (armedPlan) {
        throw std::logic_error("a fault is armed already");
    }
    plan.folder = std::filesystem::canonical(plan.folder);
    armedPlan = std::move(plan);
    touchedCalls = 0;
}

ArmedFault::~ArmedFault() {
    armedPlan.reset();
}

int ArmedFault::calls() const {
    return touchedCalls;
}

} // namespace corvane::test

using corvane::test::InjectFault;
using corvane::test::InjectFaultOnName;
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
