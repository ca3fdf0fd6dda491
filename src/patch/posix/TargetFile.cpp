// The program file on Linux: opened once, its real folder held open, the new
// content made in that folder (cloned from the old where the file system
// shares extents) and swapped with the name that was checked to be the file
// that was read; or, where no new file can be made, the changed bytes
// written into the file itself. No step after Open looks the path up again.
#include "patch/TargetFile.h"

#include "patch/FileLayer.h"
#include "patch/UpdateFailure.h"
#include "patch/posix/UniqueFd.h"
#include "patch/posix/WinePath.h"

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

[[noreturn]] void Fail(const std::string& path, UpdateStep step, int error) {
    throw UpdateFailure(path, step, SystemReason(error));
}

template <typename Call> auto RetryOnInterrupt(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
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

// Where the kernel found the opened file: its real path, links resolved as
// the open resolved them. None for a file that has no path in the file tree
// (a namespace, an unnamed file).
std::optional<std::string> RealPathOf(int fd) {
    std::string target(4096, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length > 0 && static_cast<std::size_t>(length) < target.size() && target[0] == '/') {
        target.resize(static_cast<std::size_t>(length));
        return target;
    }
    return std::nullopt;
}

// Opens the very file that located (an O_PATH descriptor) stands for, with
// flags; the path is not looked up again. This is how Linux turns a
// descriptor that can only be looked at into one that reads or writes.
// None, with errno set, when this user may not open it so.
UniqueFd Reopen(int located, int flags) {
    const std::string self = "/proc/self/fd/" + std::to_string(located);
    return UniqueFd(RetryOnInterrupt(
        [&] { return ::open(self.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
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
        // Only a hint: without it the buffer works the same, only slower.
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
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
// or the disk has no room for a second copy.
bool InPlaceHelps(int error) {
    return error == EACCES || error == EPERM || error == ENOSPC || error == EDQUOT;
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

// Removes what killed updates left in folder: files of the temporary
// pattern that belong to this user and that no running update holds (a
// running update holds a lock on its new file, and on the old one while it
// swaps them). Only where a file system cannot make unnamed files, or in the
// moment of the swap, can an update leave such a file at all.
void RemoveLeftovers(int folder) {
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        return; // a folder that may not be listed keeps its leftovers
    }
    DIR* entries = ::fdopendir(listing);
    if (entries == nullptr) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsTemporaryName(entry->d_name)) {
            continue;
        }
        // Looked at before it is opened: another user may have put anything
        // under such a name.
        const UniqueFd located(::openat(folder, entry->d_name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!located || ::fstat(located.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != ::geteuid()) {
            continue;
        }
        const UniqueFd leftover = Reopen(located.get(), O_RDONLY);
        if (leftover && ::flock(leftover.get(), LOCK_EX | LOCK_NB) == 0 &&
            NameIsFile(folder, entry->d_name, status)) {
            ::unlinkat(folder, entry->d_name, 0);
        }
    }
    ::closedir(entries);
}

// The new content, made in the folder of the file. Unnamed (O_TMPFILE) where
// the file system allows it, so that nothing is left behind if the update
// is killed; else under a short name of a fixed pattern, removed again
// unless it is put in place. Either way it is locked while it lives, so
// that no other update takes it for a leftover.
class NewFile {
public:
    explicit NewFile(int folder) : folder_(folder) {}
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile() {
        if (!name_.empty()) {
            ::unlinkat(folder_, name_.c_str(), 0);
        }
    }

    int fd() const { return fd_.get(); }

    // Gives the content a name in the folder; an unnamed file gets one of the
    // temporary pattern.
    void Name(const std::string& path) {
        if (!name_.empty()) {
            return;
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
                return;
            }
            if (errno != EEXIST) {
                Fail(path, UpdateStep::Swap, errno);
            }
        }
        Fail(path, UpdateStep::Swap, EEXIST);
    }

    const std::string& name() const { return name_; }
    // The name now belongs to the file that took the place of the old one.
    void Release() { name_.clear(); }

    // Makes the file; 0 or the errno of the refusal.
    int Open() {
        fd_.reset(::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd_) {
            ::flock(fd_.get(), LOCK_EX | LOCK_NB);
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

// Gives the new file the owner and group of the old one. False when the
// system does not let this user do so: the new file would then change who
// may use it.
bool GiveOwnerAndGroup(int to, const struct stat& status) {
    struct stat made {};
    if (::fstat(to, &made) == 0 && made.st_uid == status.st_uid && made.st_gid == status.st_gid) {
        return true;
    }
    return ::fchown(to, status.st_uid, status.st_gid) == 0 && ::fstat(to, &made) == 0 &&
           made.st_uid == status.st_uid && made.st_gid == status.st_gid;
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

// A new file could not get the file's owner and group, and this user may not
// write the file itself: a file of this user's would change who may use the
// program, so nothing is done.
[[noreturn]] void RefuseForAnotherOwner(const std::string& path, const struct stat& status) {
    const std::string reason =
        status.st_uid != ::geteuid()
            ? "The file belongs to " + UserName(status.st_uid) + ": run the patch as that user"
            : "The file belongs to the group " + GroupName(status.st_gid) +
                  ", which this user may not give a file: run the patch as root";
    throw UpdateFailure(path, UpdateStep::Create, reason);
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

// The names of fd's extended attributes, each ending in a NUL; none where
// they cannot be listed.
std::vector<char> AttributeNames(int fd) {
    std::vector<char> names;
    for (;;) {
        const ssize_t length = ::flistxattr(fd, nullptr, 0);
        if (length <= 0) {
            return {};
        }
        names.resize(static_cast<std::size_t>(length));
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return names;
        }
        if (errno != ERANGE) {
            return {};
        }
    }
}

constexpr const char* kAccessAcl = "system.posix_acl_access";

// Gives the new file exactly the old one's ACL: the same where it has one,
// none where it has none (a folder's default ACL gives a new file one). An
// ACL may narrow what the mode bits allow, and one that the folder adds may
// widen it: any failure here fails the update.
void CopyAcl(int from, int to, const std::string& path) {
    std::vector<char> acl;
    const int error = ReadAttribute(from, kAccessAcl, acl);
    if (error == 0) {
        if (::fsetxattr(to, kAccessAcl, acl.data(), acl.size(), 0) != 0) {
            Fail(path, UpdateStep::Create, errno);
        }
    } else if (error == ENODATA) {
        if (::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
            Fail(path, UpdateStep::Create, errno);
        }
    } else if (error != ENOTSUP) { // a file system without ACLs
        Fail(path, UpdateStep::Create, error);
    }
}

// Gives the new file the old one's ACL and its other extended attributes
// (security labels, user attributes), and then mode: last, as a write by a
// non-owner and a change of owner clear setuid and setgid.
void CopyAttributes(int from, int to, mode_t mode, const std::string& path) {
    CopyAcl(from, to, path);
    const std::vector<char> names = AttributeNames(from);
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(&names[at]);
        at += name.size() + 1;
        // The kernel drops file capabilities on any write to a file.
        if (name == "security.capability" || name == kAccessAcl) {
            continue;
        }
        std::vector<char> value;
        if (ReadAttribute(from, name.c_str(), value) == 0) {
            ::fsetxattr(to, name.c_str(), value.data(), value.size(), 0);
        }
    }
    // A file system that keeps no mode bits (vfat) gives every file the same.
    if (::fchmod(to, mode) != 0 && errno != ENOSYS && errno != EOPNOTSUPP) {
        Fail(path, UpdateStep::Create, errno);
    }
}

// Whether the folder lets names be added but none removed or replaced
// (chattr +a or +i): a new file linked there could be neither swapped in nor
// removed again.
bool FolderKeepsEveryName(int folder) {
    struct statx status {};
    return ::statx(folder, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &status) == 0 &&
           (status.stx_attributes & (STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE)) != 0;
}

// Puts the new file in the place of the old name, in the held folder only.
// Where the file system can exchange two names in one step, the two are
// exchanged and the name that now holds the old content is checked to be the
// file that was read; if not, the exchange is undone.
void SwapIn(const std::string& path, int folder, const std::string& name, const struct stat& status,
            NewFile& newFile) {
    if (::renameat2(folder, newFile.name().c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
        if (NameIsFile(folder, newFile.name(), status)) {
            // The old content now has the temporary name.
            ::unlinkat(folder, newFile.name().c_str(), 0);
            newFile.Release();
            return;
        }
        // Another file had taken the name: it gets it back, and the new file
        // is removed under its temporary name.
        struct stat made {};
        if (::fstat(newFile.fd(), &made) == 0 &&
            ::renameat2(folder, newFile.name().c_str(), folder, name.c_str(), RENAME_EXCHANGE) ==
                0 &&
            NameIsFile(folder, newFile.name(), made)) {
            throw UpdateFailure(path, UpdateStep::Swap, std::string(kReplacedReason));
        }
        // The names changed again meanwhile: what each holds now is not
        // known, so neither is touched, and the report says so.
        newFile.Release();
        throw UpdateFailure(path, UpdateStep::Swap, std::string(kReplacedReason),
                            FileState::MayBePartlyChanged);
    }
    // Exchanging needs the name to exist, and not every file system can.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != ENOENT) {
        Fail(path, UpdateStep::Swap, errno);
    }
    if (!NameIsFile(folder, name, status)) {
        throw UpdateFailure(path, UpdateStep::Swap, std::string(kReplacedReason));
    }
    if (::renameat(folder, newFile.name().c_str(), folder, name.c_str()) != 0) {
        Fail(path, UpdateStep::Swap, errno);
    }
    newFile.Release();
}

// Makes the swap itself durable: without this a power cut right after the
// update could bring back the old folder entry.
void SyncFolder(int folder) {
    const UniqueFd readable(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (readable) {
        ::fsync(readable.get());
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
    // A Windows path names a file in the user's Wine prefix: that file is
    // opened, and reports keep the path as it was typed.
    std::string hostPath = path;
    if (IsWindowsPath(path)) {
        std::optional<std::string> found = ResolveWinePath(path);
        if (!found) {
            return std::nullopt;
        }
        hostPath = std::move(*found);
    }
    // Looked up once, and opened only to look at it (O_PATH opens no device
    // and waits for no FIFO): what was found is checked by its type, and only
    // a regular file is then opened for reading, that very file.
    const UniqueFd located(
        RetryOnInterrupt([&] { return ::open(hostPath.c_str(), O_PATH | O_CLOEXEC); }));
    if (!located) {
        return std::nullopt;
    }
    struct stat found {};
    if (::fstat(located.get(), &found) != 0) {
        Fail(path, UpdateStep::Open, errno);
    }
    if (!S_ISREG(found.st_mode) || IsPseudoFileSystem(located.get())) {
        return std::nullopt;
    }
    const std::optional<std::string> realPath = RealPathOf(located.get());
    if (!realPath) {
        if (::access("/proc/self/fd", F_OK) != 0) {
            throw UpdateFailure(path, UpdateStep::Open,
                                "The system's /proc is not mounted: the file cannot be opened "
                                "safely without it");
        }
        return std::nullopt;
    }
    auto handles = std::make_unique<Handles>();
    handles->path = path;
    handles->file = Reopen(located.get(), O_RDONLY);
    if (!handles->file) {
        return std::nullopt; // this user may not read it
    }
    if (::fstat(handles->file.get(), &handles->status) != 0) {
        Fail(path, UpdateStep::Open, errno);
    }
    if (!SameFile(handles->status, found)) {
        return std::nullopt;
    }

    const std::size_t slash = realPath->rfind('/');
    const std::string folder = slash == 0 ? "/" : realPath->substr(0, slash);
    handles->name = realPath->substr(slash + 1);
    handles->folder.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!handles->folder) {
        Fail(path, UpdateStep::Open, errno);
    }
    if (!NameIsFile(handles->folder.get(), handles->name, handles->status)) {
        throw UpdateFailure(path, UpdateStep::Open, std::string(kReplacedReason));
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
        writable_ = Reopen(located.get(), O_WRONLY);
        return writable_ ? Opening::Opened : Opening::MayNotWrite;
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

} // namespace

void TargetFile::Replace(std::span<const char> content, std::span<const ChangedSpan> changes) {
    const Handles& handles = *handles_;
    const std::string& path = handles.path;
    const int folder = handles.folder.get();
    RemoveLeftovers(folder);

    // Writes the changed bytes into the file itself; false when this user
    // may not write it.
    const auto updatedInPlace = [&] {
        FileInPlace inPlace(folder, handles.name, handles.status, handles.file.get());
        return UpdateInPlace(inPlace, content, changes, path);
    };

    // Decided before a new file is linked there, as it could never be
    // removed again.
    if (FolderKeepsEveryName(folder)) {
        if (updatedInPlace()) {
            return;
        }
        Fail(path, UpdateStep::Swap, EPERM);
    }

    std::optional<NewFile> newFile(std::in_place, folder);
    int error = newFile->Open();
    UpdateStep failedStep = UpdateStep::Create;
    if (error == 0 && !GiveOwnerAndGroup(newFile->fd(), handles.status)) {
        // A new file would change who may use the program; the file itself
        // keeps its owner, group and everything else when only the changed
        // bytes are written into it.
        newFile.reset();
        if (updatedInPlace()) {
            return;
        }
        RefuseForAnotherOwner(path, handles.status);
    }
    if (error == 0) {
        error = FillNewFile(newFile->fd(), handles.file.get(), content, changes);
        failedStep = UpdateStep::Write;
    }
    if (error != 0) {
        newFile.reset();
        if (InPlaceHelps(error) && updatedInPlace()) {
            return;
        }
        Fail(path, failedStep, error);
    }

    // Setuid and setgid only once the new file holds the name: a copy that
    // is never swapped in must not be a way to run the program with them.
    const mode_t mode = handles.status.st_mode & 07777;
    constexpr mode_t kSetIds = S_ISUID | S_ISGID;
    CopyAttributes(handles.file.get(), newFile->fd(), mode & ~kSetIds, path);
    if (::fsync(newFile->fd()) != 0) {
        Fail(path, UpdateStep::Sync, errno);
    }
    newFile->Name(path);
    // Held while the names are swapped, so that no other update takes the
    // old content under its temporary name for a leftover.
    ::flock(handles.file.get(), LOCK_SH | LOCK_NB);
    SwapIn(path, folder, handles.name, handles.status, *newFile);
    if ((mode & kSetIds) != 0 &&
        (::fchmod(newFile->fd(), mode) != 0 || ::fsync(newFile->fd()) != 0)) {
        // The new content is in place, without the bits that let it run.
        throw UpdateFailure(path, UpdateStep::Swap, SystemReason(errno),
                            FileState::MayBePartlyChanged);
    }
    SyncFolder(folder);
}

} // namespace corvane
