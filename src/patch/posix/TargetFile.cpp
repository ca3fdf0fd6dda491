// The program file on Linux: opened once, its real folder held open, the new
// content made in that folder and swapped with the name that was checked to
// be the file that was read. No step after Open looks the path up again.
#include "patch/TargetFile.h"

#include "patch/UpdateFailure.h"
#include "patch/posix/UniqueFd.h"
#include "patch/posix/WinePath.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <limits>
#include <linux/fs.h>
#include <linux/magic.h>
#include <new>
#include <optional>
#include <random>
#include <stdio.h>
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

void WriteAll(int fd, std::span<const char> bytes, std::uint64_t offset, const std::string& path,
              UpdateStep step) {
    while (!bytes.empty()) {
        const ssize_t count = RetryOnInterrupt(
            [&] { return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)); });
        if (count < 0) {
            Fail(path, step, errno);
        }
        if (count == 0) {
            Fail(path, step, EIO);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
        offset += static_cast<std::uint64_t>(count);
    }
}

// The new content, made in the folder of the file. Unnamed (O_TMPFILE) where
// the file system allows it, so that nothing is left behind if the update
// is killed; else under a short name of a fixed pattern, removed again
// unless it is put in place.
class NewFile {
public:
    NewFile(int folder, const std::string& path) : folder_(folder) {
        fd_.reset(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd_) {
            return;
        }
        const int tmpfileError = errno;
        if (tmpfileError != EOPNOTSUPP && tmpfileError != EISDIR && tmpfileError != EINVAL &&
            tmpfileError != ENOENT) {
            Fail(path, UpdateStep::Create, tmpfileError);
        }
        for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
            std::string name = TemporaryName();
            fd_.reset(::openat(folder, name.c_str(),
                               O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600));
            if (fd_) {
                name_ = std::move(name);
            } else if (errno != EEXIST) {
                Fail(path, UpdateStep::Create, errno);
            }
        }
        if (!fd_) {
            Fail(path, UpdateStep::Create, EEXIST);
        }
    }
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

    static std::string TemporaryName() {
        static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        static std::mt19937 random{std::random_device{}()};
        std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
        std::string name = ".corvane-";
        for (int i = 0; i < 8; ++i) {
            name.push_back(kLetters[pick(random)]);
        }
        return name;
    }

private:
    int folder_;
    UniqueFd fd_;
    std::string name_;
};

// Gives the new file what the old one had: owner and group where the system
// allows it, extended attributes (ACLs, security labels, user attributes),
// and then the mode bits, which a change of owner may have cleared.
void CopyAttributes(int from, int to, const struct stat& status, const std::string& path) {
    if (::fchown(to, status.st_uid, status.st_gid) != 0) {
        // An ordinary user may still give the file its group.
        [[maybe_unused]] const int ignored = ::fchown(to, static_cast<uid_t>(-1), status.st_gid);
    }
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
    if (::fchmod(to, status.st_mode & 07777) != 0) {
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

std::optional<TargetFile> TargetFile::Open(const std::string& path) {
    // A Windows path names a file in the user's Wine prefix; what is found
    // there is opened, and reports keep the path as it was typed.
    if (IsWindowsPath(path)) {
        const std::optional<std::string> linuxPath = ResolveWinePath(path);
        if (!linuxPath) {
            return std::nullopt;
        }
        try {
            std::optional<TargetFile> file = Open(*linuxPath);
            if (file) {
                file->handles_->path = path;
            }
            return file;
        } catch (const UpdateFailure& failure) {
            throw UpdateFailure(path, failure.step(), failure.reason());
        }
    }
    // A NUL would silently name a shorter path.
    if (path.empty() || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // Special files are turned down by their type before anything opens them
    // (opening a device can act on it); the open itself does not wait, and
    // the type of what was opened is what counts.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    auto handles = std::make_unique<Handles>();
    handles->path = path;
    handles->file.reset(RetryOnInterrupt(
        [&] { return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
    if (!handles->file) {
        return std::nullopt;
    }
    if (::fstat(handles->file.get(), &handles->status) != 0) {
        Fail(path, UpdateStep::Open, errno);
    }
    if (!S_ISREG(handles->status.st_mode) || IsPseudoFileSystem(handles->file.get())) {
        return std::nullopt;
    }

    const std::optional<std::string> realPath = RealPathOf(handles->file.get(), path);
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

void TargetFile::Replace(std::span<const char> content, std::span<const ChangedSpan> changes) {
    (void)changes;
    Handles& handles = *handles_;
    const std::string& path = handles.path;

    NewFile newFile(handles.folder.get(), path);
    WriteAll(newFile.fd(), content, 0, path, UpdateStep::Write);
    CopyAttributes(handles.file.get(), newFile.fd(), handles.status, path);
    if (::fsync(newFile.fd()) != 0) {
        Fail(path, UpdateStep::Sync, errno);
    }
    newFile.Name(path);
    SwapIn(path, handles.folder.get(), handles.name, handles.status, newFile);
    SyncFolder(handles.folder.get());
}

} // namespace corvane
