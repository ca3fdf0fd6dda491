// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// What a new file must have of the old one before it may take its place:
// owner and group, ACL, security labels, other extended attributes and mode.
#include "patch/posix/PosixFileLayer.h"

#include <algorithm>
#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace corvane::posix {

namespace {

bool HasOwnerAndGroup(int fd, const struct stat& status) {
    struct stat now {};
    return ::fstat(fd, &now) == 0 && now.st_uid == status.st_uid && now.st_gid == status.st_gid;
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
// can be (but the record of an update in place); one that cannot is no
// failure. "" when done, else why not.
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
        // The record of an update in place belongs to the file it was
        // writing, never to a new one.
        if (name == kCapabilities || name == kAccessAcl || name == kInPlaceRecordAttribute) {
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

} // namespace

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

// Why nothing is done when a new file could not get the file's owner and
// group and this user may not write the file itself: a file of this user's
// would change who may use the program.
std::string AnotherOwnerReason(const struct stat& status) {
    return status.st_uid != ::geteuid()
               ? "The file belongs to " + UserName(status.st_uid) + ": run the patch as that user"
               : "The file belongs to the group " + GroupName(status.st_gid) +
                     ", which this user may not give a file: run the patch as root";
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

} // namespace corvane::posix
