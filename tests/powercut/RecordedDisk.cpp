// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The recorded disk (RecordedDisk.h): a FUSE file system of one file, served
// by a thread of this process from memory.
#define FUSE_USE_VERSION 35

#include "RecordedDisk.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <fuse3/fuse.h>
#include <linux/falloc.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace corvane::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kImageName = "/disk";

RecordedDisk& DiskOfRequest() {
    return *static_cast<RecordedDisk*>(fuse_get_context()->private_data);
}

} // namespace

// The FUSE file system's operations, each handed to the disk of the request.
struct DiskOperations {
    static int GetAttributes(const char* path, struct stat* status, fuse_file_info*) {
        *status = {};
        if (std::strcmp(path, "/") == 0) {
            status->st_mode = S_IFDIR | 0700;
            status->st_nlink = 2;
            return 0;
        }
        if (std::strcmp(path, kImageName) != 0) {
            return -ENOENT;
        }
        RecordedDisk& disk = DiskOfRequest();
        const std::lock_guard lock(disk.mutex_);
        status->st_mode = S_IFREG | 0600;
        status->st_nlink = 1;
        status->st_size = static_cast<off_t>(disk.bytes_.size());
        return 0;
    }

    static int Open(const char* path, fuse_file_info* file) {
        if (std::strcmp(path, kImageName) != 0) {
            return -ENOENT;
        }
        // No page cache between the loop device and the image: every write
        // reaches the recorder when it is made, and a state set behind the
        // kernel's back is what the next read sees.
        file->direct_io = 1;
        return 0;
    }

    static int Read(const char*, char* to, std::size_t size, off_t offset, fuse_file_info*) {
        return DiskOfRequest().Read(to, size, static_cast<std::uint64_t>(offset));
    }

    static int Write(const char*, const char* from, std::size_t size, off_t offset,
                     fuse_file_info*) {
        return DiskOfRequest().Write(from, size, static_cast<std::uint64_t>(offset));
    }

    static int Sync(const char*, int, fuse_file_info*) {
        DiskOfRequest().Flush();
        return 0;
    }

    // A discard or a write of zeros from the loop device: recorded as the
    // zeros it leaves.
    static int Allocate(const char*, int mode, off_t offset, off_t length, fuse_file_info*) {
        if ((mode & (FALLOC_FL_PUNCH_HOLE | FALLOC_FL_ZERO_RANGE)) == 0) {
            return 0;
        }
        const std::string zeros(static_cast<std::size_t>(length), '\0');
        const int written =
            DiskOfRequest().Write(zeros.data(), zeros.size(), static_cast<std::uint64_t>(offset));
        return written < 0 ? written : 0;
    }
};

int RecordedDisk::Read(char* to, std::size_t size, std::uint64_t offset) {
    const std::lock_guard lock(mutex_);
    if (offset >= bytes_.size()) {
        return 0;
    }
    size = std::min<std::size_t>(size, bytes_.size() - offset);
    std::memcpy(to, bytes_.data() + offset, size);
    return static_cast<int>(size);
}

int RecordedDisk::Write(const char* from, std::size_t size, std::uint64_t offset) {
    const std::lock_guard lock(mutex_);
    if (offset > bytes_.size() || bytes_.size() - offset < size) {
        return -ENOSPC;
    }
    std::memcpy(bytes_.data() + offset, from, size);
    if (recording_) {
        events_.push_back({false, offset, std::string(from, size)});
    }
    touched_.emplace_back(offset, size);
    return static_cast<int>(size);
}

void RecordedDisk::Flush() {
    const std::lock_guard lock(mutex_);
    if (recording_) {
        events_.push_back({true, 0, {}});
    }
}

RecordedDisk::RecordedDisk(std::uint64_t size) {
    if (::geteuid() != 0) {
        whyNot_ = "a loop device over a FUSE file needs root";
        return;
    }
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        whyNot_ = "there is no FUSE here (/dev/fuse)";
        return;
    }
    char folder[] = "/tmp/corvane-disk-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        whyNot_ = "no folder for the FUSE mount";
        return;
    }
    folder_ = folder;
    mountPoint_ = folder_ / "mnt";
    fs::create_directory(mountPoint_);
    bytes_.assign(size, '\0');

    static const fuse_operations operations = [] {
        fuse_operations ops{};
        ops.getattr = DiskOperations::GetAttributes;
        ops.open = DiskOperations::Open;
        ops.read = DiskOperations::Read;
        ops.write = DiskOperations::Write;
        ops.fsync = DiskOperations::Sync;
        ops.fallocate = DiskOperations::Allocate;
        return ops;
    }();
    char program[] = "corvane-recorded-disk";
    char* argv[] = {program, nullptr};
    fuse_args args = FUSE_ARGS_INIT(1, argv);
    fuse* made = fuse_new(&args, &operations, sizeof operations, this);
    fuse_opt_free_args(&args);
    if (made == nullptr || fuse_mount(made, mountPoint_.c_str()) != 0) {
        if (made != nullptr) {
            fuse_destroy(made);
        }
        whyNot_ = "cannot mount a FUSE file system here";
        return;
    }
    fuse_ = made;
    // One thread: requests are served, and recorded, one after the other.
    loop_ = std::thread([this] { fuse_loop(fuse_); });
    // Looked at once the thread serves it: the kernel asks the file system.
    struct stat mounted {};
    if (::stat(mountPoint_.c_str(), &mounted) == 0) {
        connection_ = "/sys/fs/fuse/connections/" + std::to_string(minor(mounted.st_dev));
    }
}

RecordedDisk::~RecordedDisk() {
    if (fuse_ != nullptr) {
        // Ending the connection ends fuse_loop, also where a loop device
        // that a failed test left still holds the image open; possible
        // where the kernel's fusectl is mounted (/sys/fs/fuse/connections),
        // else the run ends by ctest's timeout.
        if (!connection_.empty()) {
            std::ofstream(connection_ + "/abort") << "1";
        }
        fuse_exit(fuse_);
        fuse_unmount(fuse_);
        loop_.join();
        fuse_destroy(fuse_);
    }
    if (!folder_.empty()) {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
}

fs::path RecordedDisk::image() const {
    return mountPoint_ / (kImageName + 1);
}

void RecordedDisk::StartRecording() {
    const std::lock_guard lock(mutex_);
    start_ = bytes_;
    events_.clear();
    touched_.clear();
    recording_ = true;
}

std::size_t RecordedDisk::RecordedSoFar() {
    const std::lock_guard lock(mutex_);
    return events_.size();
}

std::vector<DiskEvent> RecordedDisk::StopRecording() {
    const std::lock_guard lock(mutex_);
    recording_ = false;
    return std::move(events_);
}

void RecordedDisk::SetState(std::span<const DiskPiece> pieces) {
    const std::lock_guard lock(mutex_);
    for (const auto& [offset, size] : touched_) {
        std::memcpy(bytes_.data() + offset, start_.data() + offset, size);
    }
    touched_.clear();
    for (const DiskPiece& piece : pieces) {
        std::memcpy(bytes_.data() + piece.offset, piece.bytes.data(), piece.bytes.size());
        touched_.emplace_back(piece.offset, piece.bytes.size());
    }
}

LoopDevice::LoopDevice(const fs::path& backingFile) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int backing = ::open(backingFile.c_str(), O_RDWR | O_CLOEXEC);
    // Another program may take the free device first: then the next one.
    for (int attempt = 0; attempt < 20 && control >= 0 && backing >= 0 && fd_ < 0; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            break;
        }
        const std::string path = "/dev/loop" + std::to_string(number);
        const int device = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        loop_config config{};
        config.fd = static_cast<__u32>(backing);
        if (device >= 0 && ::ioctl(device, LOOP_CONFIGURE, &config) == 0) {
            fd_ = device;
            path_ = path;
        } else if (device >= 0) {
            ::close(device);
        }
    }
    if (backing >= 0) {
        ::close(backing);
    }
    if (control >= 0) {
        ::close(control);
    }
}

LoopDevice::~LoopDevice() {
    if (fd_ >= 0) {
        ::ioctl(fd_, LOOP_CLR_FD);
        ::close(fd_);
    }
}

} // namespace corvane::test
