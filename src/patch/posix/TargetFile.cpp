// The program file on Linux: opened once, its real folder held open, the new
// content made in that folder (cloned from the old where the file system
// shares extents) and swapped with the name that was checked to be the file
// that was read; or, where no new file can be made, the changed bytes
// written into the file itself. No step after Open looks the path up again.
#include "patch/TargetFile.h"

#include "patch/UpdateFailure.h"
#include "patch/posix/UniqueFd.h"
#include "patch/posix/WinePath.h"

#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <linux/fs.h>
#include <linux/magic.h>
#include <new>
#include <optional>
#include <random>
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

constexpr std::string_view kReplacedReason =
    "The file was replaced by another while it was being updated";

std::string SystemReason(int error) {
    return std::generic_category().message(error);
}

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
// the open resolved them.
std::optional<std::string> RealPathOf(int fd, const std::string& path) {
    std::string target(4096, '\0');
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length > 0 && static_cast<std::size_t>(length) < target.size() && target[0] == '/') {
        target.resize(static_cast<std::size_t>(length));
        return target;
    }
    // Without /proc the C library resolves the links; the identity check
    // that follows catches any difference.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return std::nullopt;
    }
    std::string result(resolved);
    ::free(resolved);
    return result;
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

constexpr std::string_view kTemporaryPrefix = ".corvane-";
constexpr std::size_t kTemporaryLetters = 8;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string TemporaryName() {
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string name(kTemporaryPrefix);
    for (std::size_t i = 0; i < kTemporaryLetters; ++i) {
        name.push_back(kLetters[pick(random)]);
    }
    return name;
}

bool IsTemporaryName(std::string_view name) {
    return name.size() == kTemporaryPrefix.size() + kTemporaryLetters &&
           name.starts_with(kTemporaryPrefix) &&
           name.find_first_not_of(kLetters, kTemporaryPrefix.size()) == std::string_view::npos;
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
        const UniqueFd leftover(::openat(
            folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat status {};
        if (leftover && ::fstat(leftover.get(), &status) == 0 && S_ISREG(status.st_mode) &&
            status.st_uid == ::geteuid() && ::flock(leftover.get(), LOCK_EX | LOCK_NB) == 0 &&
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
    return ::fchown(to, status.st_uid, status.st_gid) == 0;
}

// Gives the new file the extended attributes of the old one (ACLs, security
// labels, user attributes), and then its mode bits: last, as a write by a
// non-owner and a change of owner clear setuid and setgid.
void CopyAttributes(int from, int to, const struct stat& status, const std::string& path) {
    const ssize_t listLength = ::flistxattr(from, nullptr, 0);
    if (listLength > 0) {
        std::vector<char> names(static_cast<std::size_t>(listLength));
        const ssize_t got = ::flistxattr(from, names.data(), names.size());
        for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
            const std::string name(&names[at]);
            at += name.size() + 1;
            // The kernel drops file capabilities on any write to a file.
            if (name == "security.capability") {
                continue;
            }
            const ssize_t valueLength = ::fgetxattr(from, name.c_str(), nullptr, 0);
            if (valueLength < 0) {
                continue;
            }
            std::vector<char> value(static_cast<std::size_t>(valueLength));
            if (::fgetxattr(from, name.c_str(), value.data(), value.size()) != valueLength) {
                continue;
            }
            if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0 &&
                name == "system.posix_acl_access") {
                // An ACL may narrow what the mode bits allow: without it the
                // new file would grant more than the old one did.
                Fail(path, UpdateStep::Create, errno);
            }
        }
    }
    // A file system that keeps no mode bits (vfat) gives every file the same.
    if (::fchmod(to, status.st_mode & 07777) != 0 && errno != ENOSYS && errno != EOPNOTSUPP) {
        Fail(path, UpdateStep::Create, errno);
    }
}

// Puts the new file in the place of the old name, in the held folder only.
// Where the file system can exchange two names in one step, the two are
// exchanged and the name that now holds the old content is checked to be the
// file that was read; if not, the exchange is undone and nothing has changed.
void SwapIn(const std::string& path, int folder, const std::string& name, const struct stat& status,
            NewFile& newFile) {
    if (::renameat2(folder, newFile.name().c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0) {
        if (NameIsFile(folder, newFile.name(), status)) {
            // The old content now has the temporary name.
            ::unlinkat(folder, newFile.name().c_str(), 0);
            newFile.Release();
            return;
        }
        ::renameat2(folder, newFile.name().c_str(), folder, name.c_str(), RENAME_EXCHANGE);
        throw UpdateFailure(path, UpdateStep::Swap, std::string(kReplacedReason));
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
    // Special files are turned down by their type before anything opens them
    // (opening a device can act on it); the open itself does not wait, and
    // the type of what was opened is what counts.
    struct stat status {};
    if (::stat(hostPath.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    auto handles = std::make_unique<Handles>();
    handles->path = path;
    handles->file.reset(RetryOnInterrupt(
        [&] { return ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    if (!handles->file) {
        return std::nullopt;
    }
    if (::fstat(handles->file.get(), &handles->status) != 0) {
        Fail(path, UpdateStep::Open, errno);
    }
    if (!S_ISREG(handles->status.st_mode) || IsPseudoFileSystem(handles->file.get())) {
        return std::nullopt;
    }

    const std::optional<std::string> realPath = RealPathOf(handles->file.get(), hostPath);
    if (!realPath) {
        Fail(path, UpdateStep::Open, errno);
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
    std::span<char> rest = target->bytes();
    while (!rest.empty()) {
        const ssize_t count =
            RetryOnInterrupt([&] { return ::read(fd, rest.data(), rest.size()); });
        if (count < 0) {
            Fail(path, UpdateStep::Read, errno);
        }
        if (count == 0) {
            throw UpdateFailure(path, UpdateStep::Read,
                                "The file became shorter while it was read");
        }
        rest = rest.subspan(static_cast<std::size_t>(count));
    }
    char extra;
    if (RetryOnInterrupt([&] { return ::read(fd, &extra, 1); }) > 0) {
        throw UpdateFailure(path, UpdateStep::Read, "The file grew while it was read");
    }
    return std::move(*target);
}

namespace {

// The file, opened for writing through the held folder, without following a
// link, and checked to be the file that was read; none when this user may
// not write it.
UniqueFd OpenForWritingInPlace(int folder, const std::string& name, const struct stat& read,
                               const std::string& path) {
    UniqueFd file(
        ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat status {};
    if (file && (::fstat(file.get(), &status) != 0 || !SameFile(status, read))) {
        throw UpdateFailure(path, UpdateStep::WriteInPlace, std::string(kReplacedReason));
    }
    return file;
}

// Writes only the changed spans into the file itself and syncs it. Not all
// or nothing: a power loss before the sync ends may leave some spans
// written and others not. When a write or the sync fails, the spans get
// their old bytes back, so that the file is as it was where the system
// still allows it.
void UpdateInPlace(const UniqueFd& file, int readable, std::span<const char> content,
                   std::span<const ChangedSpan> changes, const std::string& path) {
    // The spans' old bytes, one after the other.
    std::vector<char> old;
    for (const ChangedSpan& change : changes) {
        const std::size_t at = old.size();
        old.resize(at + change.length);
        const ssize_t count = RetryOnInterrupt([&] {
            return ::pread(readable, old.data() + at, change.length,
                           static_cast<off_t>(change.offset));
        });
        if (count != static_cast<ssize_t>(change.length)) {
            Fail(path, UpdateStep::WriteInPlace, count < 0 ? errno : EIO);
        }
    }
    const auto restoreAndFail = [&](UpdateStep step, int error) {
        std::size_t at = 0;
        for (const ChangedSpan& change : changes) {
            WriteAll(file.get(), std::span<const char>(old).subspan(at, change.length),
                     change.offset);
            at += change.length;
        }
        ::fsync(file.get());
        Fail(path, step, error);
    };
    if (const int error = WriteChanges(file.get(), content, changes)) {
        restoreAndFail(UpdateStep::WriteInPlace, error);
    }
    if (::fsync(file.get()) != 0) {
        restoreAndFail(UpdateStep::SyncInPlace, errno);
    }
}

} // namespace

void TargetFile::Replace(std::span<const char> content, std::span<const ChangedSpan> changes) {
    const Handles& handles = *handles_;
    const std::string& path = handles.path;
    const int folder = handles.folder.get();
    RemoveLeftovers(folder);

    int error = 0;
    UpdateStep failedStep = UpdateStep::Create;
    std::optional<NewFile> newFile(std::in_place, folder);
    if ((error = newFile->Open()) != 0) {
        newFile.reset();
    }
    if (newFile && !GiveOwnerAndGroup(newFile->fd(), handles.status)) {
        // A new file would change who may use the program; the file itself
        // keeps its owner, group and everything else when only the changed
        // bytes are written into it. Where it may not be written, it is
        // replaced by a file of this user, as other tools do.
        if (const UniqueFd inPlace =
                OpenForWritingInPlace(folder, handles.name, handles.status, path)) {
            newFile.reset();
            UpdateInPlace(inPlace, handles.file.get(), content, changes, path);
            return;
        }
    }
    if (newFile) {
        error = FillNewFile(newFile->fd(), handles.file.get(), content, changes);
        failedStep = UpdateStep::Write;
    }
    if (error != 0) {
        newFile.reset();
        if (InPlaceHelps(error)) {
            if (const UniqueFd inPlace =
                    OpenForWritingInPlace(folder, handles.name, handles.status, path)) {
                UpdateInPlace(inPlace, handles.file.get(), content, changes, path);
                return;
            }
        }
        Fail(path, failedStep, error);
    }

    CopyAttributes(handles.file.get(), newFile->fd(), handles.status, path);
    if (::fsync(newFile->fd()) != 0) {
        Fail(path, UpdateStep::Sync, errno);
    }
    newFile->Name(path);
    // Held while the names are swapped, so that no other update takes the
    // old content under its temporary name for a leftover.
    ::flock(handles.file.get(), LOCK_SH | LOCK_NB);
    SwapIn(path, folder, handles.name, handles.status, *newFile);
    SyncFolder(folder);
}

} // namespace corvane
