// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// A small real file system made and mounted for one test (needs root).
#pragma once

#include "TestFolder.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::test {

enum class FileSystemKind { Tmpfs, Ext4, Xfs, Btrfs, Vfat };

std::string NameOf(FileSystemKind kind);

// An empty file system of the given kind and size: tmpfs directly, the
// others in an image file on a loop device (vfat through FUSE, as the kernel
// here has no vfat). Unmounted, detached and removed when the object goes.
// When it cannot be made, mounted() is false and whyNot() says why.
class MountedFileSystem {
public:
    MountedFileSystem(FileSystemKind kind, std::uint64_t sizeMiB);
    ~MountedFileSystem();
    MountedFileSystem(const MountedFileSystem&) = delete;
    MountedFileSystem& operator=(const MountedFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& whyNot() const { return whyNot_; }
    const std::filesystem::path& path() const { return mountPoint_; }
    std::filesystem::path operator/(const std::string& name) const { return mountPoint_ / name; }

    // Bytes written to the loop device so far, after everything in the file
    // system has been flushed to it; 0 where there is no loop device.
    std::uint64_t BytesWrittenToDevice() const;

    // Free bytes in the file system.
    std::uint64_t FreeBytes() const;

private:
    bool Make(FileSystemKind kind, std::uint64_t sizeMiB);

    TempDir dir_;
    std::filesystem::path mountPoint_;
    std::string loopDevice_; // e.g. /dev/loop3
    std::string whyNot_;
    bool mounted_ = false;
};

} // namespace corvane::test
