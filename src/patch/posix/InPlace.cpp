// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The update in place on Linux: the changed bytes written into the program
// file itself, for where no new file can take its place.
#include "patch/posix/PosixFileLayer.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace corvane::posix {

namespace {

// The update in place on Linux: the file is looked up again through the held
// folder without following a link, checked to be the file that was read,
// and only then opened for writing; its old bytes are read from the
// descriptor that read it.
class FileInPlace final : public InPlaceFile {
public:
    FileInPlace(int folder, const std::string& name, const struct stat& read, int readable)
        : folder_(folder), name_(name), read_(read), readable_(readable) {}

    SystemError ReadAt(std::span<char> bytes, std::uint64_t offset) override {
        const ssize_t count = RetryOnInterrupt([&] {
            return ::pread(readable_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        });
        if (count < 0) {
            return errno;
        }
        return static_cast<std::size_t>(count) == bytes.size() ? 0 : EIO;
    }

    Opening OpenForWriting() override {
        const UniqueFd located(::openat(folder_, name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!located) {
            return Opening::MayNotWrite;
        }
        struct stat status {};
        if (::fstat(located.get(), &status) != 0 || !SameFile(status, read_)) {
            return Opening::Replaced;
        }
        return Reopen(located.get(), O_WRONLY, writable_) == 0 ? Opening::Opened
                                                               : Opening::MayNotWrite;
    }

    SystemError WriteAt(std::span<const char> bytes, std::uint64_t offset) override {
        return WriteAll(writable_.get(), bytes, offset);
    }

    SystemError Sync() override { return ::fsync(writable_.get()) == 0 ? 0 : errno; }

    // fsync writes the inode with its attributes: the record is on the disk
    // before the first row is written.
    SystemError KeepRecord(std::string_view record) override {
        if (::fsetxattr(writable_.get(), kInPlaceRecordAttribute, record.data(), record.size(),
                        0) != 0) {
            return errno;
        }
        return Sync();
    }

    void DropRecord() override { posix::DropRecord(writable_.get()); }

private:
    int folder_;
    const std::string& name_;
    const struct stat& read_;
    int readable_;
    UniqueFd writable_;
};

} // namespace

std::optional<std::string> ReadRecord(int fd) {
    // A record is short; a longer value under its name is none of ours.
    char value[256];
    const ssize_t length = ::fgetxattr(fd, kInPlaceRecordAttribute, value, sizeof value);
    if (length < 0) {
        return std::nullopt;
    }
    return std::string(value, static_cast<std::size_t>(length));
}

void DropRecord(int fd) {
    (void)::fremovexattr(fd, kInPlaceRecordAttribute);
}

bool WriteInPlace(int folder, const std::string& name, const struct stat& read, int readable,
                  const FileContent& content, std::span<const ChangedSpan> changes,
                  const std::string& path) {
    FileInPlace inPlace(folder, name, read, readable);
    return UpdateInPlace(inPlace, content, changes, path);
}

} // namespace corvane::posix
