// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Small real file systems for the tests, made with the system's own tools and mounted.
#include "MountedFileSystem.h"

#include "ChildProcess.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace corvane::test {

namespace fs = std::filesystem;

// Makes a small file system for a test and mounts it in a temporary folder. The constructor calls
// Make(), which mounts a tmpfs directly; for the other kinds it formats an image file first, then
// mounts that through fusefat or a loop device. What went wrong is told in whyNot_, and the
// destructor undoes what was reached, going by mounted_ and loopDevice_. The names given here
// serve as image name, in messages and as the type passed to mount for loop devices.
std::string NameOf(FileSystemKind kind) {
    switch (kind) {
    case FileSystemKind::Tmpfs:
        return "tmpfs";
    case FileSystemKind::Ext4:
        return "ext4";
    case FileSystemKind::Xfs:
        return "xfs";
    case FileSystemKind::Btrfs:
        return "btrfs";
    case FileSystemKind::Vfat:
        return "vfat";
    }
    return "?";
}

namespace {

// The first line a program writes, or empty when it fails.
std::string OutputOf(const std::string& command) {
    // The shell runs the command with its error output hidden. A first line counts only when the
    // command also exited with status 0, and it loses its line end so that it can serve as a path.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        return {};
    }
    char line[256] = {};
    const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
    const int status = ::pclose(pipe);
    std::string result = got && status == 0 ? line : "";
    while (!result.empty() && (result.back() == '\n' || result.back() == ' ')) {
        result.pop_back();
    }
    return result;
}

} // namespace

MountedFileSystem::MountedFileSystem(FileSystemKind kind, std::uint64_t sizeMiB)
    : mountPoint_(dir_ / "mnt") {
    fs::create_directory(mountPoint_);
    if (::geteuid() != 0) {
        whyNot_ = "mounting a " + NameOf(kind) + " file system needs root";
        return;
    }
    mounted_ = Make(kind, sizeMiB);
}

bool MountedFileSystem::Make(FileSystemKind kind, std::uint64_t sizeMiB) {
    const std::string name = NameOf(kind);
    if (kind == FileSystemKind::Tmpfs) {
        const std::string options = "size=" + std::to_string(sizeMiB) + "m";
        if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            whyNot_ = "cannot mount a tmpfs here";
            return false;
        }
        return true;
    }
    const fs::path image = dir_ / (name + ".img");
    { std::ofstream{image}; }
    // The size is in MiB: 64 << 20 is 67108864 bytes. The file has to exist by now, as resize_file
    // does not create one.
    fs::resize_file(image, sizeMiB << 20);
    std::vector<std::string> make;
    switch (kind) {
    case FileSystemKind::Ext4:
        make = {"mkfs.ext4", "-q", "-F", image.string()};
        break;
    case FileSystemKind::Xfs:
        make = {"mkfs.xfs", "-q", "-f", "-m", "reflink=1", image.string()};
        break;
    case FileSystemKind::Btrfs:
        make = {"mkfs.btrfs", "-q", "-f", image.string()};
        break;
    case FileSystemKind::Vfat:
        make = {"mkfs.vfat", image.string()};
        break;
    case FileSystemKind::Tmpfs:
        break;
    }
    if (!RunQuietly(make)) {
        whyNot_ = "cannot make a " + name + " image (" + make[0] + " missing or failed)";
        return false;
    }
    // vfat returns before a loop device is taken, so loopDevice_ stays empty and
    // BytesWrittenToDevice() gives 0 for it.
    if (kind == FileSystemKind::Vfat) {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            whyNot_ = "there is no FUSE here (/dev/fuse), which mounts vfat";
            return false;
        }
        if (!RunQuietly({"fusefat", "-o", "rw+", image.string(), mountPoint_.string()})) {
            whyNot_ = "fusefat cannot mount a vfat image here";
            return false;
        }
        return true;
    }
    // Kept in the member before mounting, so the destructor detaches the device even when the
    // mount below fails.
    loopDevice_ = OutputOf("losetup --find --show " + image.string());
    if (loopDevice_.empty()) {
        whyNot_ = "no loop device for a " + name + " image";
        return false;
    }
    if (::mount(loopDevice_.c_str(), mountPoint_.c_str(), name.c_str(), 0, nullptr) != 0) {
        whyNot_ = "cannot mount a " + name + " image here";
        return false;
    }
    return true;
}

MountedFileSystem::~MountedFileSystem() {
    if (mounted_) {
        // Files that tests made read-only or immutable do not keep it busy.
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
    // The device is detached after the unmount, and dir_ goes last, as members are destroyed after
    // this body.
    if (!loopDevice_.empty()) {
        RunQuietly({"losetup", "-d", loopDevice_});
    }
}

std::uint64_t MountedFileSystem::BytesWrittenToDevice() const {
    if (loopDevice_.empty()) {
        return 0;
    }
    // syncfs takes a descriptor on the file system; without the flush, data still in memory would
    // be missing from the count.
    const int fd = ::open(mountPoint_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
    // Field 7 of the block device's statistics: sectors of 512 bytes written.
    std::ifstream stat("/sys/block/" + fs::path(loopDevice_).filename().string() + "/stat");
    std::uint64_t field = 0;
    // Each pass overwrites field, so after seven it holds the seventh: 2048 sectors there give
    // 1048576 bytes.
    for (int i = 0; i < 7 && stat >> field; ++i) {
    }
    return field * 512;
}

std::uint64_t MountedFileSystem::FreeBytes() const {
    struct statvfs status {};
    if (::statvfs(mountPoint_.c_str(), &status) != 0) {
        return 0;
    }
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // bytes give 4096000.
    return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

} // namespace corvane::test
