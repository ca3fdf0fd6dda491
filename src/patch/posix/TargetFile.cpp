// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The program file on Linux: opened once, its real folder held open, the new
// content made in that folder (cloned from the old where the file system
// shares extents) and swapped with the name that was checked to be the file
// that was read; or, where no new file can be made, the changed bytes
// written into the file itself. No step after Open works on the path again;
// only before the new content is put in place is it looked up once more, to
// check that it still leads to the file that was read.
#include "patch/TargetFile.h"

#include "patch/FileLayer.h"
#include "patch/ProgramCopy.h"
#include "patch/UpdateFailure.h"
#include "patch/posix/FileLocation.h"
#include "patch/posix/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <limits>
#include <linux/fs.h>
#include <linux/magic.h>
#include <new>
#include <optional>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace corvane {

struct TargetFile::Handles {
    std::string path;      // as the user gave it, for reports
    UniqueFd file;         // the file that was opened, read-only
    UniqueFd folder;       // its real folder (O_PATH: no right to list it needed)
    std::string name;      // its name in that folder
    struct stat status {}; // as it was when opened
};

namespace {

// The helpers below return 0 or the errno that stopped them. Where no errno
// says what happened, they return one of these codes of this file (negative,
// so never an errno); only the TargetFile members turn either into an
// UpdateFailure.

// The name no longer stands for the file that was read; nothing the update
// made is left.
constexpr int kNameTaken = -1;
// The names changed again while the update undid its exchange: what each one
// holds now is not known.
constexpr int kNamesLost = -2;
// A new file could not be given the file's owner and group.
constexpr int kAnotherOwner = -3;
// A new file could not be given exactly the file's ACL or security labels.
constexpr int kAttributesNotKept = -4;

// How the TargetFile members report an errno, or kNameTaken or kNamesLost,
// of step.
[[noreturn]] void Fail(const std::string& path, UpdateStep step, int error) {
    switch (error) {
    case kNameTaken:
        throw UpdateFailure(path, step, std::string(kReplacedReason));
    case kNamesLost:
        throw UpdateFailure(path, step, std::string(kReplacedReason),
                            FileState::MayBePartlyChanged);
    default:
        throw UpdateFailure(path, step, SystemReason(static_cast<SystemError>(error)));
    }
}

// A call that a signal interrupted is made again, but not for ever: a file
// system that answers every call with EINTR would hold the update without
// end. After this many the call counts as failed, with errno EINTR.
constexpr int kInterruptionsTolerated = 300;

template <typename Call> auto RetryOnInterrupt(Call call) {
    decltype(call()) result;
    int interruptions = 0;
    do {
        result = call();
    } while (result < 0 && errno == EINTR && ++interruptions <= kInterruptionsTolerated);
    return result;
}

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

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether name in folder is (still) the file described by status; a symlink
// put in its place is not.
bool NameIsFile(int folder, const std::string& name, const struct stat& status) {
    struct stat now {};
    return ::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(now, status);
}

// Opens the very file that located (an O_PATH descriptor) stands for, with
// flags, in opened; the path is not looked up again. This is how Linux turns
// a descriptor that can only be looked at into one that reads or writes.
int Reopen(int located, int flags, UniqueFd& opened) {
    const std::string self = "/proc/self/fd/" + std::to_string(located);
    opened.reset(RetryOnInterrupt(
        [&] { return ::open(self.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    return opened ? 0 : errno;
}

// Asks for the buffer of a whole program file to be backed by huge pages.
// Faulting in hundreds of MiB page by page, and the TLB misses of the
// searches that follow, can cost more than reading and writing the file.
// Must come before the buffer is first touched.
void PreferHugePages(std::span<char> buffer) {
    constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t begin = (address + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (address + buffer.size()) & ~(kHugePage - 1);
    if (begin < end) {
        // (void): only a hint; without it the buffer works the same, only slower.
        (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}

// Writes bytes at offset; 0 or the errno of the failed write.
int WriteAll(int fd, std::span<const char> bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t count = RetryOnInterrupt(
            [&] { return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
        if (count < 0) {
            return errno;
        }
        if (count == 0) {
            return EIO;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
        offset += static_cast<std::uint64_t>(count);
    }
    return 0;
}

int WriteChanges(int fd, std::span<const char> content, std::span<const ChangedSpan> changes) {
    for (const ChangedSpan& change : changes) {
        if (const int error =
                WriteAll(fd, content.subspan(change.offset, change.length), change.offset)) {
            return error;
        }
    }
    return 0;
}

// Errors of making or filling the new file after which writing the changed
// bytes into the file itself is the way left: the folder takes no new file,
// the disk has no room for a second copy, or a new file would change who
// may use the program or what a security module lets anyone do with it.
bool InPlaceHelps(int error) {
    return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT ||
           error == kAnotherOwner || error == kAttributesNotKept;
}

// The new file gets what it needs of the old one's content, shared with it
// where the file system can (FICLONE), else copied inside the kernel, else
// written from content; then the changed spans. 0, or the errno that stopped
// it.
int FillNewFile(int newFd, int oldFd, std::span<const char> content,
                std::span<const ChangedSpan> changes) {
    // Any refusal of the clone (not supported here, another file system,
    // ...) leaves a copy to do.
    if (::ioctl(newFd, FICLONE, oldFd) == 0) {
        struct stat cloned {};
        if (::fstat(newFd, &cloned) == 0 &&
            static_cast<std::uint64_t>(cloned.st_size) == content.size()) {
            return WriteChanges(newFd, content, changes);
        }
        // Another program changed the file's length since it was read.
        if (::ftruncate(newFd, 0) != 0) {
            return errno;
        }
    }
    std::uint64_t copied = 0;
    loff_t from = 0;
    while (copied < content.size()) {
        const ssize_t count = RetryOnInterrupt([&] {
            return ::copy_file_range(oldFd, &from, newFd, nullptr, content.size() - copied, 0);
        });
        if (count < 0) {
            if (errno == ENOSPC || errno == EDQUOT || errno == EIO) {
                return errno;
            }
            break; // not supported here: write what is left from memory
        }
        if (count == 0) {
            break; // the file became shorter meanwhile
        }
        copied += static_cast<std::uint64_t>(count);
    }
    if (const int error = WriteAll(newFd, content.subspan(copied), copied)) {
        return error;
    }
    return WriteChanges(newFd, content, changes);
}

// Reads exactly bytes.size() bytes at offset; false when it cannot.
bool ReadAllAt(int fd, std::span<char> bytes, std::uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t count = RetryOnInterrupt(
            [&] { return ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
        if (count <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
        offset += static_cast<std::uint64_t>(count);
    }
    return true;
}

// What a copy that an update of this user left looks like from outside: a
// regular file (no link, no FIFO, no device) of this user with no other
// name, and not the program file itself.
bool MayBeOwnLeftover(const struct stat& status, const struct stat& program) {
    return S_ISREG(status.st_mode) && status.st_uid == ::geteuid() && status.st_nlink == 1 &&
           !SameFile(status, program);
}

// Removes what killed updates of the program file (program, whose content
// is content) left in folder: files of the temporary pattern that look like
// one of its copies from outside, that no running update holds (a running
// update holds a lock on its new file, and on the old one while it swaps
// them) and whose content is provably a copy of the program's. Each is
// looked at before it is opened for reading, as another user may have put
// anything under such a name. Only where a file system cannot make unnamed
// files, or in the moment of the swap, can an update leave such a file.
void RemoveLeftovers(int folder, const struct stat& program, std::span<const char> content,
                     const PatchTable& widenedTable) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return; // a folder that may not be listed keeps its leftovers
    }
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        (void)::close(listing); // only read from: nothing to lose
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsTemporaryName(entry->d_name)) {
            continue;
        }
        const UniqueFd located(::openat(folder, entry->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat found {};
        if (!located || ::fstat(located.get(), &found) != 0 || !MayBeOwnLeftover(found, program)) {
            continue;
        }
        UniqueFd leftover;
        struct stat status {};
        if (Reopen(located.get(), O_RDONLY, leftover) != 0 ||
            ::fstat(leftover.get(), &status) != 0 || !SameFile(status, found) ||
            !MayBeOwnLeftover(status, program) || ::flock(leftover.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;
        }
        const int fd = leftover.get();
        const auto readAt = [fd](std::span<char> bytes, std::uint64_t at) {
            return ReadAllAt(fd, bytes, at);
        };
        if (IsCopyOfProgram(static_cast<std::uint64_t>(status.st_size), readAt, content,
                            widenedTable) &&
            NameIsFile(folder, entry->d_name, status)) {
            // (void): one that cannot be removed is tried again next time.
            (void)::unlinkat(folder, entry->d_name, 0);
        }
    }
    (void)::closedir(entries); // only read from: nothing to lose
}

// The new content, made in the folder of the file. Unnamed (O_TMPFILE) where
// the file system allows it, so that nothing is left behind if the update
// is killed before the swap, for which it gets a name; else under a short
// name of a fixed pattern from the start. Either name is removed again
// unless it is put in place. Either way it is locked while it lives, so
// that no other update takes it for a leftover.
class NewFile {
public:
    explicit NewFile(int folder) : folder_(folder) {}
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() {
        if (!name_.empty()) {
            // (void): one that cannot be removed is a leftover, which the
            // next update in this folder removes.
            (void)::unlinkat(folder_, name_.c_str(), 0);
        }
    }

    int fd() const { return fd_.get(); }

    // Gives the content a name in the folder; an unnamed file gets one of the
    // temporary pattern. 0 or the errno of the refusal.
    int Name() {
        if (!name_.empty()) {
            return 0;
        }
        const std::string self = "/proc/self/fd/" + std::to_string(fd_.get());
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = TemporaryName();
            int linked = ::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW);
            if (linked != 0 && errno == ENOENT) { // no /proc: needs CAP_DAC_READ_SEARCH
                linked = ::linkat(fd_.get(), "", folder_, name.c_str(), AT_EMPTY_PATH);
            }
            if (linked == 0) {
                name_ = std::move(name);
                return 0;
            }
            if (errno != EEXIST) {
                return errno;
            }
        }
        return EEXIST;
    }

    const std::string& name() const { return name_; }
    // The name now belongs to the file that took the place of the old one.
    void Release() { name_.clear(); }

    // Makes the file; 0 or the errno of the refusal.
    int Open() {
        fd_.reset(::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd_) {
            // (void): nobody else can hold a lock on a file made this moment
            // and without a name.
            (void)::flock(fd_.get(), LOCK_EX | LOCK_NB);
            return 0;
        }
        const int tmpfileError = errno;
        if (tmpfileError != EOPNOTSUPP && tmpfileError != EISDIR && tmpfileError != EINVAL &&
            tmpfileError != ENOENT) {
            return tmpfileError;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string name = TemporaryName();
            UniqueFd fd(::openat(folder_, name.c_str(),
                                 O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (!fd) {
                if (errno != EEXIST) {
                    return errno;
                }
                continue;
            }
            // Another update's cleanup may have taken the file before it
            // was locked; then it is made again.
            struct stat status {};
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && ::fstat(fd.get(), &status) == 0 &&
                NameIsFile(folder_, name, status)) {
                fd_ = std::move(fd);
                name_ = std::move(name);
                return 0;
            }
        }
        return EEXIST;
    }

private:
    int folder_;
    UniqueFd fd_;
    std::string name_;
};

bool HasOwnerAndGroup(int fd, const struct stat& status) {
    struct stat now {};
    return ::fstat(fd, &now) == 0 && now.st_uid == status.st_uid && now.st_gid == status.st_gid;
}

// Gives the new file the owner and group of the old one. kAnotherOwner when
// the system does not let this user do so: the new file would then change
// who may use it.
int GiveOwnerAndGroup(int to, const struct stat& status) {
    if (HasOwnerAndGroup(to, status)) {
        return 0;
    }
    return ::fchown(to, status.st_uid, status.st_gid) == 0 && HasOwnerAndGroup(to, status)
               ? 0
               : kAnotherOwner;
}

std::string UserName(uid_t uid) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return "user " + std::to_string(uid);
}

std::string GroupName(gid_t gid) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->gr_name;
    }
    return std::to_string(gid);
}

// Why nothing is done when a new file could not get the file's owner and
// group and this user may not write the file itself: a file of this user's
// would change who may use the program.
std::string AnotherOwnerReason(const struct stat& status) {
    return status.st_uid != ::geteuid()
               ? "The file belongs to " + UserName(status.st_uid) + ": run the patch as that user"
               : "The file belongs to the group " + GroupName(status.st_gid) +
                     ", which this user may not give a file: run the patch as root";
}

// The value of attribute name of fd in value: 0, or the errno of the read
// (ENODATA where the file has no such attribute). A value that changes its
// length between asking for the length and reading it is asked for again.
int ReadAttribute(int fd, const char* name, std::vector<char>& value) {
    for (;;) {
        const ssize_t length = ::fgetxattr(fd, name, nullptr, 0);
        if (length < 0) {
            return errno;
        }
        value.resize(static_cast<std::size_t>(length));
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return 0;
        }
        if (errno != ERANGE) {
            return errno;
        }
    }
}

// The names of fd's extended attributes: 0, or the errno of the listing
// (and then none; ENOTSUP for a file system without them). Like
// ReadAttribute, a list that grows while it is read is asked for again.
int AttributeNames(int fd, std::vector<std::string>& names) {
    names.clear();
    std::vector<char> list;
    for (;;) {
        const ssize_t length = ::flistxattr(fd, nullptr, 0);
        if (length <= 0) {
            return length == 0 ? 0 : errno;
        }
        list.resize(static_cast<std::size_t>(length));
        const ssize_t got = ::flistxattr(fd, list.data(), list.size());
        if (got >= 0) {
            list.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != ERANGE) {
            return errno;
        }
    }
    for (std::size_t at = 0; at < list.size();) {
        names.emplace_back(&list[at]);
        at += names.back().size() + 1;
    }
    return 0;
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Gives the new file exactly the old one's ACL: the same where it has one,
// none where it has none (a folder's default ACL gives a new file one). An
// ACL may narrow what the mode bits allow, and one that the folder adds may
// widen it: 0, or the errno of the step that failed.
int CopyAcl(int from, int to) {
    std::vector<char> acl;
    const int error = ReadAttribute(from, kAccessAcl, acl);
    if (error == 0) {
        return ::fsetxattr(to, kAccessAcl, acl.data(), acl.size(), 0) == 0 ? 0 : errno;
    }
    if (error == ENODATA) {
        if (::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
            return errno;
        }
        return 0;
    }
    return error == ENOTSUP ? 0 : error; // ENOTSUP: a file system without ACLs
}

// The kernel drops file capabilities on any write to a file.
constexpr const char* kCapabilities = "security.capability";

// A label of a security module (SELinux, SMACK, AppArmor), which may decide
// who may run or change the file.
bool IsSecurityLabel(const std::string& name) {
    return name.starts_with("security.") && name != kCapabilities;
}

// Gives the new file exactly the old one's security labels: each is set and
// read back, and one that the folder gave the new file but the old one lacks
// is removed. Other attributes (user.*, trusted.*) are copied where they
// can be; one that cannot is no failure. "" when done, else why not.
std::string CopyExtendedAttributes(int from, int to) {
    const auto labelNotKept = [](const std::string& name, int error) {
        return "The file's security label " + name + " cannot be given to a new file" +
               (error != 0 ? ": " + SystemReason(static_cast<SystemError>(error)) : "");
    };
    std::vector<std::string> names;
    if (const int error = AttributeNames(from, names); error != 0 && error != ENOTSUP) {
        return "The file's security labels cannot be listed: " +
               SystemReason(static_cast<SystemError>(error));
    }
    for (const std::string& name : names) {
        if (name == kCapabilities || name == kAccessAcl) {
            continue;
        }
        std::vector<char> value;
        if (const int error = ReadAttribute(from, name.c_str(), value)) {
            if (IsSecurityLabel(name)) {
                return labelNotKept(name, error);
            }
            continue;
        }
        const int setError =
            ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
        if (!IsSecurityLabel(name)) {
            continue;
        }
        std::vector<char> given;
        if (setError != 0) {
            return labelNotKept(name, setError);
        }
        if (const int error = ReadAttribute(to, name.c_str(), given)) {
            return labelNotKept(name, error);
        }
        if (given != value) {
            return labelNotKept(name, 0);
        }
    }
    std::vector<std::string> given;
    if (const int error = AttributeNames(to, given); error != 0 && error != ENOTSUP) {
        return "The new file's security labels cannot be listed: " +
               SystemReason(static_cast<SystemError>(error));
    }
    for (const std::string& name : given) {
        if (IsSecurityLabel(name) && std::ranges::find(names, name) == names.end() &&
            ::fremovexattr(to, name.c_str()) != 0) {
            return "A new file gets the security label " + name +
                   ", which the file does not have: " + SystemReason(errno);
        }
    }
    return "";
}

// Gives the new file the old one's ACL, security labels and other extended
// attributes, and then mode: last, as a write by a non-owner and a change
// of owner clear setuid and setgid. "" when done, else why the new file
// cannot have exactly the ACL, the labels or the mode, which each decide
// who may use the program.
std::string CopyAttributes(int from, int to, mode_t mode) {
    if (const int error = CopyAcl(from, to)) {
        return "The file's access control list cannot be given to a new file: " +
               SystemReason(static_cast<SystemError>(error));
    }
    if (std::string notKept = CopyExtendedAttributes(from, to); !notKept.empty()) {
        return notKept;
    }
    // A file system that keeps no mode bits (vfat) gives every file the same.
    if (::fchmod(to, mode) != 0 && errno != ENOSYS && errno != EOPNOTSUPP) {
        return "The file's permissions cannot be given to a new file: " + SystemReason(errno);
    }
    return "";
}

// Whether the folder lets names be added but none removed or replaced
// (chattr +a or +i): a new file linked there could be neither swapped in nor
// removed again.
bool FolderKeepsEveryName(int folder) {
    struct statx status {};
    return ::statx(folder, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &status) == 0 &&
           (status.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
}

// Makes the new content in newFile, beside the file (oldFd, described by
// status, in folder): a file with the old one's owner, group, ACL, labels,
// other attributes and mode (all but setuid and setgid), holding content.
// 0, or the errno (kAnotherOwner, kAttributesNotKept, with the reason in
// notKept) of the step failedStep that stopped it; InPlaceHelps() says
// whether the file itself may be written instead.
int MakeNewFile(NewFile& newFile, int folder, int oldFd, const struct stat& status,
                std::span<const char> content, std::span<const ChangedSpan> changes,
                UpdateStep& failedStep, std::string& notKept) {
    // Decided before a new file is linked there, as it could never be
    // removed again.
    failedStep = UpdateStep::Swap;
    if (FolderKeepsEveryName(folder)) {
        return EPERM;
    }
    failedStep = UpdateStep::Create;
    if (const int error = newFile.Open()) {
        return error;
    }
    if (const int error = GiveOwnerAndGroup(newFile.fd(), status)) {
        return error;
    }
    failedStep = UpdateStep::Write;
    if (const int error = FillNewFile(newFile.fd(), oldFd, content, changes)) {
        return error;
    }
    failedStep = UpdateStep::Create;
    notKept = CopyAttributes(oldFd, newFile.fd(), status.st_mode & 07777 & ~(S_ISUID | S_ISGID));
    return notKept.empty() ? 0 : kAttributesNotKept;
}

// Puts the new file in the place of the old name, in the held folder only.
// Where the file system can exchange two names in one step, the two are
// exchanged and then checked: the name must now hold the new file and the
// temporary name the file that was read. If not, another program changed
// one of them meanwhile, and the exchange is undone where the names show
// exactly what it did. 0, or the errno, kNameTaken or kNamesLost.
int SwapIn(int folder, const std::string& name, const struct stat& status, NewFile& newFile) {
    struct stat made {};
    if (::fstat(newFile.fd(), &made) != 0) {
        return errno;
    }
    if (::renameat2(folder, newFile.name().c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
        const bool oldUnderTemporary = NameIsFile(folder, newFile.name(), status);
        const bool newUnderName = NameIsFile(folder, name, made);
        if (oldUnderTemporary && newUnderName) {
            // (void): one that cannot be removed is a leftover, which the
            // next update removes.
            (void)::unlinkat(folder, newFile.name().c_str(), 0);
            newFile.Release();
            return 0;
        }
        const auto exchangeBack = [&] {
            return ::renameat2(folder, newFile.name().c_str(), folder, name.c_str(),
                               RENAME_EXCHANGE) == 0;
        };
        if (newUnderName && exchangeBack() && NameIsFile(folder, newFile.name(), made)) {
            // Another file had taken the name: it gets it back, and the new
            // file is removed under its temporary name.
            return kNameTaken;
        }
        if (oldUnderTemporary && exchangeBack() && NameIsFile(folder, name, status)) {
            // Another file had taken the temporary name, and the new file is
            // under a name of the other program's: the file gets its name
            // back, the other file the temporary name, which stays its.
            newFile.Release();
            return kNameTaken;
        }
        // The names changed in a way that shows no exchange to undo: what
        // each holds now is not known, so neither is touched.
        newFile.Release();
        return kNamesLost;
    }
    // Exchanging needs the name to exist, and not every file system can.
    const int exchangeError = errno;
    if (exchangeError != EINVAL && exchangeError != ENOSYS && exchangeError != EOPNOTSUPP &&
        exchangeError != ENOENT) {
        return exchangeError;
    }
    if (!NameIsFile(folder, name, status)) {
        return kNameTaken;
    }
    if (::renameat(folder, newFile.name().c_str(), folder, name.c_str()) != 0) {
        return errno;
    }
    newFile.Release();
    // Where another file had taken the temporary name, that file holds the
    // name now, and the file that was read has no name to get back.
    return NameIsFile(folder, name, made) ? 0 : kNamesLost;
}

// Syncs the new file in newFile and swaps it in for name in folder, where
// the file that was read (oldFd, described by status) was; setuid and
// setgid the caller gives once the swap is done. 0, or the errno
// (kNameTaken, kNamesLost) of the step failedStep that stopped it.
int PutInPlace(NewFile& newFile, int folder, const std::string& name, int oldFd,
               const struct stat& status, UpdateStep& failedStep) {
    failedStep = UpdateStep::Sync;
    if (::fsync(newFile.fd()) != 0) {
        return errno;
    }
    failedStep = UpdateStep::Swap;
    if (const int error = newFile.Name()) {
        return error;
    }
    // Held while the names are swapped, so that no other update takes the
    // old content under its temporary name for a leftover. (void): only
    // another update's clean-up holds such a lock, and SwapIn checks the
    // names whatever happened to them.
    (void)::flock(oldFd, LOCK_SH | LOCK_NB);
    return SwapIn(folder, name, status, newFile);
}

// Makes the swap itself durable: without this a power cut right after the
// update could bring back the old folder entry, and with it the old
// content. A folder that this user may pass but not read, or whose file
// system syncs no folder, gets its whole file system synced instead, through
// the new file (newFd). 0 or the errno.
int SyncFolder(int folder, int newFd) {
    const UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable) {
        if (::fsync(readable.get()) == 0) {
            return 0;
        }
        if (errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS) {
            return errno;
        }
    }
    return ::syncfs(newFd) == 0 ? 0 : errno;
}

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

private:
    int folder_;
    const std::string& name_;
    const struct stat& read_;
    int readable_;
    UniqueFd writable_;
};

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
    // was typed.
    std::optional<FileLocation> location = LocateFile(path);
    if (!location) {
        return std::nullopt;
    }
    struct stat found {};
    if (::fstat(location->entry.get(), &found) != 0) {
        Fail(path, UpdateStep::Open, errno);
    }
    if (!S_ISREG(found.st_mode) || IsPseudoFileSystem(location->entry.get())) {
        return std::nullopt;
    }
    auto handles = std::make_unique<Handles>();
    handles->path = path;
    if (Reopen(location->entry.get(), O_RDONLY, handles->file) != 0) {
        if (::access("/proc/self/fd", F_OK) != 0) {
            throw UpdateFailure(path, UpdateStep::Open,
                                "The system's /proc is not mounted: the file cannot be opened "
                                "safely without it");
        }
        return std::nullopt; // this user may not read it
    }
    if (::fstat(handles->file.get(), &handles->status) != 0) {
        Fail(path, UpdateStep::Open, errno);
    }
    if (!SameFile(handles->status, found)) {
        return std::nullopt;
    }
    handles->folder = std::move(location->folder);
    handles->name = std::move(location->name);
    if (!NameIsFile(handles->folder.get(), handles->name, handles->status)) {
        Fail(path, UpdateStep::Open, kNameTaken);
    }
    return TargetFile(std::move(handles));
}

TargetBytes TargetFile::Read() {
    const std::string& path = handles_->path;
    const int fd = handles_->file.get();
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        Fail(path, UpdateStep::Read, errno);
    }
    // The whole file must fit in this process's memory, on any word size.
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) {
        Fail(path, UpdateStep::Read, ENOMEM);
    }
    std::optional<TargetBytes> target;
    try {
        target.emplace(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        Fail(path, UpdateStep::Read, ENOMEM);
    }
    PreferHugePages(target->bytes());

    if (::lseek(fd, 0, SEEK_SET) != 0) {
        Fail(path, UpdateStep::Read, errno);
    }
    ReadWholeFile(path, target->bytes(), [fd](std::span<char> bytes) {
        const ssize_t count =
            RetryOnInterrupt([&] { return ::read(fd, bytes.data(), bytes.size()); });
        return count < 0 ? ReadCount{0, static_cast<SystemError>(errno)}
                         : ReadCount{static_cast<std::size_t>(count), 0};
    });
    return std::move(*target);
}

void TargetFile::RemoveLeftoverCopies(std::span<const char> content,
                                      const PatchTable& widenedTable) {
    RemoveLeftovers(handles_->folder.get(), handles_->status, content, widenedTable);
}

void TargetFile::Replace(std::span<const char> content, std::span<const ChangedSpan> changes) {
    const Handles& handles = *handles_;
    const std::string& path = handles.path;
    const int folder = handles.folder.get();
    const int oldFd = handles.file.get();

    // 1. The new content, made beside the file, with what the file has.
    std::optional<NewFile> newFile(std::in_place, folder);
    UpdateStep failedStep = UpdateStep::Create;
    std::string notKept;
    const int notMade =
        MakeNewFile(*newFile, folder, oldFd, handles.status, content, changes, failedStep, notKept);

    // Whichever way it takes, only where the typed path still leads.
    RequirePathStillLeadsToFile(path, handles.status,
                                notMade == 0 ? UpdateStep::Swap : UpdateStep::WriteInPlace);

    // 2. It takes the file's place. Where it could not be made there, or not
    // with the file's owner, ACL and labels, the changed bytes are written
    // into the file itself instead, which keeps all it has.
    if (notMade != 0) {
        newFile.reset();
        FileInPlace inPlace(folder, handles.name, handles.status, oldFd);
        if (InPlaceHelps(notMade) && UpdateInPlace(inPlace, content, changes, path)) {
            return; // no name changed: the folder has nothing to sync
        }
        if (notMade == kAnotherOwner) {
            throw UpdateFailure(path, UpdateStep::Create, AnotherOwnerReason(handles.status));
        }
        if (notMade == kAttributesNotKept) {
            throw UpdateFailure(path, UpdateStep::Create, notKept);
        }
        Fail(path, failedStep, notMade);
    }
    if (const int error =
            PutInPlace(*newFile, folder, handles.name, oldFd, handles.status, failedStep)) {
        Fail(path, failedStep, error);
    }
    // Setuid and setgid only once it holds the name: a copy that is never
    // swapped in must not be a way to run the program with them.
    const mode_t mode = handles.status.st_mode & 07777;
    if ((mode & (S_ISUID | S_ISGID)) != 0 &&
        (::fchmod(newFile->fd(), mode) != 0 || ::fsync(newFile->fd()) != 0)) {
        // The new content is in place, without the bits that let it run.
        throw UpdateFailure(path, UpdateStep::Swap, SystemReason(errno),
                            FileState::MayBePartlyChanged);
    }

    // 3. The swap itself made durable; only then is the update complete.
    if (const int error = SyncFolder(folder, newFile->fd())) {
        throw UpdateFailure(path, UpdateStep::Sync, SystemReason(static_cast<SystemError>(error)),
                            FileState::UpdatedButNotSaved);
    }
}

} // namespace corvane
