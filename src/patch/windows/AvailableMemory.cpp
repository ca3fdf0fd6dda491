// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The memory this process may still take on Windows: its job's limits and
// the memory and address space the system has free for it.
#include "patch/AvailableMemory.h"

#include <algorithm>
#include <limits>
#include <windows.h>
// psapi.h needs the types of windows.h before it.
#include <psapi.h>

namespace corvane {
namespace {

constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

std::uint64_t Left(std::uint64_t limit, std::uint64_t used) {
    return limit > used ? limit - used : 0;
}

// What the limits of the job this process runs in leave (a job started the
// program with a memory limit: a service host, a sandbox, a container).
std::uint64_t JobLeft() {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION job{};
    if (!::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &job, sizeof job,
                                     nullptr)) {
        return kUnlimited; // in no job
    }
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    std::uint64_t ownUse = 0;
    if (::GetProcessMemoryInfo(::GetCurrentProcess(),
                               reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters)) {
        ownUse = counters.PrivateUsage;
    }
    std::uint64_t left = kUnlimited;
    const DWORD flags = job.BasicLimitInformation.LimitFlags;
    if (flags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) {
        left = std::min(left, Left(job.ProcessMemoryLimit, ownUse));
    }
    if (flags & JOB_OBJECT_LIMIT_JOB_MEMORY) {
        // The job's use now is not reported; its peak is at least that.
        left = std::min(
            left, Left(job.JobMemoryLimit, std::max<std::uint64_t>(job.PeakJobMemoryUsed, ownUse)));
    }
    return left;
}

} // namespace

std::uint64_t AvailableMemory() {
    std::uint64_t available = JobLeft();
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (::GlobalMemoryStatusEx(&status)) {
        available = std::min({available, static_cast<std::uint64_t>(status.ullAvailPhys),
                              static_cast<std::uint64_t>(status.ullAvailVirtual)});
    }
    return available;
}

} // namespace corvane
