// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// A disk whose every write and flush is recorded, and that can be set to any
// state a power cut could leave: an image held in memory, served as one file
// by a FUSE file system in this process, and a loop device over that file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

struct fuse;

namespace corvane::test {

// What the disk was told, in order: a write of bytes at offset, or a flush
// (everything written before it is on the disk once it returns).
struct DiskEvent {
    bool flush = false;
    std::uint64_t offset = 0;
    std::string bytes;
};

// A run of bytes the disk holds in a crash state.
struct DiskPiece {
    std::uint64_t offset;
    std::string_view bytes;
};

// A loop device over a file, set up and detached through the kernel's
// ioctls. path() is empty when none could be set up.
class LoopDevice {
public:
    explicit LoopDevice(const std::filesystem::path& backingFile);
    ~LoopDevice();
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
};

// The image, all zeros at first, served as the file image() of a FUSE mount
// made in a fresh folder; needs root and /dev/fuse. When it cannot be made,
// served() is false and whyNot() says why.
class RecordedDisk {
public:
    explicit RecordedDisk(std::uint64_t size);
    ~RecordedDisk();
    RecordedDisk(const RecordedDisk&) = delete;
    RecordedDisk& operator=(const RecordedDisk&) = delete;

    bool served() const { return fuse_ != nullptr; }
    const std::string& whyNot() const { return whyNot_; }
    std::filesystem::path image() const;

    // From now on every write and flush is recorded; what the image holds
    // now is the state every crash state starts from.
    void StartRecording();
    // How many events were recorded so far.
    std::size_t RecordedSoFar();
    // Ends recording and gives what was recorded.
    std::vector<DiskEvent> StopRecording();

    // Sets the image to the state recording started from with pieces written
    // over it, in order. What is written after this (a mount replaying its
    // journal) is undone by the next call.
    void SetState(std::span<const DiskPiece> pieces);

private:
    friend struct DiskOperations;
    int Read(char* to, std::size_t size, std::uint64_t offset);
    int Write(const char* from, std::size_t size, std::uint64_t offset);
    void Flush();

    std::string whyNot_;
    std::filesystem::path folder_;
    std::filesystem::path mountPoint_;
    std::mutex mutex_; // guards what follows
    std::vector<char> bytes_;
    std::vector<char> start_; // the image when recording started
    bool recording_ = false;
    std::vector<DiskEvent> events_;
    // Ranges written since the image was last set to a state.
    std::vector<std::pair<std::uint64_t, std::size_t>> touched_;

    struct fuse* fuse_ = nullptr;
    std::string connection_; // its folder in the kernel's fusectl file system
    std::thread loop_;
};

} // namespace corvane::test
