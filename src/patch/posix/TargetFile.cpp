// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The program file on Linux: opened once, its real folder held open, the new
// content made in that folder (cloned from the old where the file system
// shares extents) and swapped with the name that was checked to be the file
// that was read; or, where no new file can be made, the changed bytes
// written into the file itself. No step after Open works on the path again;
// only before the new content is put in place is it looked up once more, to
// check that it still leads to the file that was read.
//
// This file holds the TargetFile members, and in Replace the choice between
// swapping in a new file and updating in place; each step has its own file
// beside it (NewFile, Attributes, Swap, InPlace, Leftovers; what they share
// is in PosixFileLayer.h).
#include "patch/TargetFile.h"

#include "patch/FileLayer.h"
#include "patch/UpdateFailure.h"
#include "patch/posix/FileLocation.h"
#include "patch/posix/PosixFileLayer.h"
#include "patch/posix/UniqueFd.h"

#include <cerrno>
#include <cstdint>
#include <exception>
#include <fcntl.h>
#include <linux/magic.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace corvane {

using namespace posix; // the steps of this file layer

struct TargetFile::Handles {
    std::string path;      // as the user gave it, for reports
    UniqueFd file;         // the file that was opened, read-only
    UniqueFd folder;       // its real folder (O_PATH: no right to list it needed)
    std::string name;      // its name in that folder
    struct stat status {}; // as it was when opened

    // The new content that PrepareCopy makes beside the search, and what
    // stopped it: MakeNewFile's errno or code, its step, what could not be
    // kept, or what it threw.
    struct Prepared {
        explicit Prepared(int folder) : file(folder) {}
        NewFile file;
        int notMade = 0;
        UpdateStep failedStep = UpdateStep::Create;
        std::string notKept;
        std::exception_ptr failure;
    };
    std::optional<Prepared> prepared;
    std::thread making; // makes prepared

    Handles() = default;
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;
    // The copy is finished before anything it uses goes.
    ~Handles() { FinishCopy(); }
    void FinishCopy() {
        if (making.joinable()) {
            making.join();
        }
    }
};

namespace {

// File systems whose "files" are views of the kernel's state: they report
// sizes that are not their content, and writing them changes the system.
bool IsPseudoFileSystem(int fd) {
    struct statfs fileSystem {};
    if (::fstatfs(fd, &fileSystem) != 0) {
        return false;
    }
    switch (static_cast<std::uint64_t>(fileSystem.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
    case 0x62656570: // configfs
    case 0x65735543: // fusectl
    case 0x19800202: // mqueue
        return true;
    default:
        return false;
    }
}

// Fails with kReplacedReason, for step, unless path, looked up again as
// Open looked it up, still leads to the file that was read (described by
// read). The file and its folder are held open, but the path may have
// moved away from them: another user renamed a folder on the way and put a
// FIFO or a file of theirs under the typed name. Only looks: what the path
// leads to is opened with O_PATH, never read or written.
void RequirePathStillLeadsToFile(const std::string& path, const struct stat& read,
                                 UpdateStep step) {
    const std::optional<FileLocation> location = LocateFile(path);
    struct stat now {};
    if (!location || ::fstat(location->entry.get(), &now) != 0 || !SameFile(now, read)) {
        Fail(path, step, kNameTaken);
    }
}

// The two ways an update can take, and giving up.
enum class UpdateWay {
    SwapInNewFile, // the new content made beside the file, then swapped in
    WriteInPlace,  // the changed bytes written into the file itself
    GiveUp,        // neither: the update fails as the new file failed
};

// Which way the update takes, given why the new file could not be made (0:
// it was made, with all the file has).
UpdateWay ChooseWay(int notMade) {
    switch (notMade) {
    case 0:
        // The file holds its old or its new content, whenever the power goes:
        // the way taken whenever the new file could be made.
        return UpdateWay::SwapInNewFile;
    case EACCES:
    case EPERM:
        // The folder takes no new file, or keeps every name (chattr +a or +i,
        // which MakeNewFile refuses with EPERM before it links a new file
        // there that could never be removed again).
    case ENOSPC:
    case EDQUOT:
        // The disk has no room for a second copy.
    case kAnotherOwner:
        // A new file would belong to this user and change who may use the
        // program (GiveOwnerAndGroup).
    case kAttributesNotKept:
        // A new file would lack the file's ACL or security labels, or have
        // others, and so change what anyone may do with the program.
        //
        // The file itself keeps all it has; a power cut during its writes
        // may leave it half updated, which the next run finishes.
        return UpdateWay::WriteInPlace;
    default:
        // Any other error (of the disk, of the system): the update fails
        // with it, and the file is as it was.
        return UpdateWay::GiveUp;
    }
}

} // namespace

TargetFile::TargetFile(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
TargetFile::TargetFile(TargetFile&&) noexcept = default;
TargetFile& TargetFile::operator=(TargetFile&&) noexcept = default;
TargetFile::~TargetFile() = default;

const std::string& TargetFile::path() const {
    return handles_->path;
}

std::string SystemReason(SystemError error) {
    return std::generic_category().message(static_cast<int>(error));
}

std::optional<TargetFile> TargetFile::OpenPath(const std::string& path) {
    // Looked up once (a Windows path in the user's Wine prefix), and what the
    // name holds opened only to look at it (O_PATH opens no device and waits
    // for no FIFO): it is checked by its type, and only a regular file is
    // then opened for reading, that very file. Reports keep the path as it
    // was typed. Every way the open can fail (no such file, no right to read
    // it, no /proc through which to reopen it, a name that changed on the
    // way) is an invalid path: the window waits for the user to try again.
    std::optional<FileLocation> location = LocateFile(path);
    if (!location) {
        return std::nullopt;
    }
    struct stat found {};
    if (::fstat(location->entry.get(), &found) != 0 || !S_ISREG(found.st_mode) ||
        IsPseudoFileSystem(location->entry.get())) {
        return std::nullopt;
    }
    auto handles = std::make_unique<Handles>();
    handles->path = path;
    if (Reopen(location->entry.get(), O_RDONLY, handles->file) != 0 ||
        ::fstat(handles->file.get(), &handles->status) != 0 || !SameFile(handles->status, found)) {
        return std::nullopt;
    }
    handles->folder = std::move(location->folder);
    handles->name = std::move(location->name);
    if (!NameIsFile(handles->folder.get(), handles->name, handles->status)) {
        return std::nullopt;
    }
    return TargetFile(std::move(handles));
}

ReadCount TargetFile::ReadSomeAt(std::span<char> bytes, std::uint64_t offset) {
    const ssize_t count = RetryOnInterrupt([&] {
        return ::pread(handles_->file.get(), bytes.data(), bytes.size(),
                       static_cast<off_t>(offset));
    });
    return count < 0 ? ReadCount{0, static_cast<SystemError>(errno)}
                     : ReadCount{static_cast<std::size_t>(count), 0};
}

SystemError TargetFile::LengthNow(std::uint64_t& length) {
    struct stat status {};
    if (::fstat(handles_->file.get(), &status) != 0) {
        return static_cast<SystemError>(errno);
    }
    length = static_cast<std::uint64_t>(status.st_size);
    return 0;
}

void TargetFile::RemoveLeftoverCopies(const FileContent& content, const PatchTable& widenedTable) {
    RemoveLeftovers(handles_->folder.get(), handles_->status, content, widenedTable);
}

std::optional<std::string> TargetFile::ReadInPlaceRecord() {
    return ReadRecord(handles_->file.get());
}

void TargetFile::DropInPlaceRecord() {
    DropRecord(handles_->file.get());
}

void TargetFile::PrepareCopy(const FileContent& content) {
    Handles& handles = *handles_;
    handles.FinishCopy();
    Handles::Prepared& prepared = handles.prepared.emplace(handles.folder.get());
    const auto make = [&handles, &prepared, content] {
        try {
            prepared.notMade =
                MakeNewFile(prepared.file, handles.folder.get(), handles.file.get(), handles.status,
                            content, {}, prepared.failedStep, prepared.notKept);
        } catch (...) {
            prepared.failure = std::current_exception();
        }
    };
    try {
        handles.making = std::thread(make);
    } catch (const std::system_error&) {
        make(); // no thread to be had: the copy is made here, before the search
    }
}

void TargetFile::Replace(const FileContent& content, std::span<const ChangedSpan> changes) {
    Handles& handles = *handles_;
    const std::string& path = handles.path;
    const int folder = handles.folder.get();
    const int oldFd = handles.file.get();

    // The new content, made beside the file, with what the file has: the
    // copy that PrepareCopy made, with the changes written over it.
    if (!handles.prepared) {
        PrepareCopy(content);
    }
    handles.FinishCopy();
    if (handles.prepared->failure) {
        std::rethrow_exception(handles.prepared->failure);
    }
    UpdateStep failedStep = handles.prepared->failedStep;
    const std::string notKept = handles.prepared->notKept;
    int notMade = handles.prepared->notMade;
    if (notMade == 0) {
        failedStep = UpdateStep::Write;
        notMade = WriteChanges(handles.prepared->file.fd(), content, changes);
    }
    // The copy is the file's only where the file kept its length meanwhile.
    RequireLength(content.size());
    const UpdateWay way = ChooseWay(notMade);

    // Whichever way it takes, only where the typed path still leads.
    RequirePathStillLeadsToFile(path, handles.status,
                                way == UpdateWay::SwapInNewFile ? UpdateStep::Swap
                                                                : UpdateStep::WriteInPlace);
    if (way == UpdateWay::SwapInNewFile) {
        SwapInNewFile(handles.prepared->file, path, folder, handles.name, oldFd, handles.status);
        return;
    }
    handles.prepared.reset();
    if (way == UpdateWay::WriteInPlace &&
        WriteInPlace(folder, handles.name, handles.status, oldFd, content, changes, path)) {
        return; // no name changed: the folder has nothing to sync
    }
    // Neither way is open: the update fails with why the new file could not
    // be made.
    if (notMade == kAnotherOwner) {
        throw UpdateFailure(path, UpdateStep::Create, AnotherOwnerReason(handles.status));
    }
    if (notMade == kAttributesNotKept) {
        throw UpdateFailure(path, UpdateStep::Create, notKept);
    }
    Fail(path, failedStep, notMade);
}

} // namespace corvane
