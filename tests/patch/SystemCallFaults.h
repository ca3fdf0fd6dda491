// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Faults of the system calls that a test arms for one folder.
#pragma once

#include <filesystem>
#include <functional>

// Faults that no file system here produces on demand: a read, a write or a
// sync that the disk refuses, an extended attribute that cannot be read or
// set, or a file or name that another program changes between two steps.
// The test executable defines open(), openat(), read(), pread(), pwrite(), fsync(),
// fgetxattr(), fsetxattr() and renameat2() itself; those take the place of the C
// library's for the whole process, and pass every call through to the real
// ones unless a fault is armed for the file's folder.
namespace corvane::test {

enum class SystemCall { Open, Read, Pwrite, Fsync, Fgetxattr, Fsetxattr, Renameat2 };

struct FaultPlan {
    SystemCall call;
    // Only calls on files directly in this folder (open: on a path of a
    // name in it, through links too, or on a name relative to it;
    // renameat2: on names in it) are touched.
    std::filesystem::path folder;
    // When not zero, each such call fails with this errno.
    int error = 0;
    // When set, runs once, just before the first such call goes ahead.
    std::function<void()> before;
    // This many such calls go ahead untouched first.
    int skip = 0;
    // Only this many calls fail; every one after the skipped ones when negative.
    int failures = -1;
};

// Arms a plan for as long as it lives; one at a time for each call.
class ArmedFault {
public:
    explicit ArmedFault(FaultPlan plan);
    ~ArmedFault();
    ArmedFault(const ArmedFault&) = delete;
    ArmedFault& operator=(const ArmedFault&) = delete;

    // How many calls the plan has touched so far (the skipped ones not counted).
    int calls() const;

private:
    SystemCall call_;
};

} // namespace corvane::test
