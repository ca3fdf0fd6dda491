// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Windows paths on Linux, found in the user's Wine prefix the way Wine finds
// them: through the drive links and without regard to case.
#include "patch/posix/WinePath.h"

#include "patch/posix/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane {
namespace {

bool IsUpperOfPair(char32_t c, bool upperIsEven) {
    return (c % 2 == 0) == upperIsEven;
}

// Simple case folding (Unicode's CaseFolding.txt, status C and S) for the
// blocks up to Cyrillic Supplement; the rest stays as it is.
char32_t FoldCodePoint(char32_t c) {
    if (c >= U'A' && c <= U'Z') {
        return c + 0x20;
    }
    if (c < 0x80) {
        return c;
    }
    // Latin-1 Supplement
    if (c == 0xB5) {
        return 0x3BC; // micro sign -> Greek mu
    }
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
        return c + 0x20;
    }
    // Latin Extended-A: pairs of capital and small letter, with a few
    // letters that have no simple folding (U+0130, U+0131, U+0138, U+0149).
    if (c >= 0x100 && c <= 0x17F) {
        switch (c) {
        case 0x130:
        case 0x131:
        case 0x138:
        case 0x149:
            return c;
        case 0x178:
            return 0xFF;
        case 0x17F:
            return U's';
        default:
            break;
        }
        const bool upperIsOdd = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        return IsUpperOfPair(c, !upperIsOdd) ? c + 1 : c;
    }
    // Greek and Coptic
    if (c >= 0x370 && c <= 0x3FF) {
        switch (c) {
        case 0x370:
        case 0x372:
        case 0x376:
            return c + 1;
        case 0x37F:
            return 0x3F3;
        case 0x386:
            return 0x3AC;
        case 0x388:
        case 0x389:
        case 0x38A:
            return c + 0x25;
        case 0x38C:
            return 0x3CC;
        case 0x38E:
        case 0x38F:
            return c + 0x3F;
        case 0x3C2:
            return 0x3C3;
        case 0x3CF:
            return 0x3D7;
        case 0x3D0:
            return 0x3B2;
        case 0x3D1:
            return 0x3B8;
        case 0x3D5:
            return 0x3C6;
        case 0x3D6:
            return 0x3C0;
        case 0x3F0:
            return 0x3BA;
        case 0x3F1:
            return 0x3C1;
        case 0x3F4:
            return 0x3B8;
        case 0x3F5:
            return 0x3B5;
        case 0x3F7:
            return 0x3F8;
        case 0x3F9:
            return 0x3F2;
        case 0x3FA:
            return 0x3FB;
        case 0x3FD:
        case 0x3FE:
        case 0x3FF:
            return c - 0x82;
        default:
            break;
        }
        if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) {
            return c + 0x20;
        }
        if (c >= 0x3D8 && c <= 0x3EF && IsUpperOfPair(c, true)) {
            return c + 1;
        }
        return c;
    }
    // Cyrillic and Cyrillic Supplement
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    if (c >= 0x410 && c <= 0x42F) {
        return c + 0x20;
    }
    if (c == 0x4C0) {
        return 0x4CF;
    }
    if (c >= 0x4C1 && c <= 0x4CE) {
        return IsUpperOfPair(c, false) ? c + 1 : c;
    }
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) {
        return IsUpperOfPair(c, true) ? c + 1 : c;
    }
    return c;
}

void AppendUtf8(std::string& out, char32_t c) {
    // Every folded code point is below U+0800.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::optional<std::string> EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> HomeFolder() {
    if (auto home = EnvironmentValue("HOME")) {
        return home;
    }
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

// The entry of folder that name names, as Windows matches names: the entry
// spelt exactly so, else the first (in byte order) that differs only in case.
std::optional<std::string> FindEntry(int folder, const std::string& name) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        return name;
    }
    if (errno != ENOENT) {
        return std::nullopt;
    }
    // A descriptor of its own: the listing moves its position.
    const int listFd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) {
        return std::nullopt;
    }
    DIR* listing = ::fdopendir(listFd);
    if (listing == nullptr) {
        ::close(listFd);
        return std::nullopt;
    }
    const std::string folded = FoldCase(name);
    std::optional<std::string> first;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view entryName = entry->d_name;
        if (entryName == "." || entryName == ".." || FoldCase(entryName) != folded) {
            continue;
        }
        if (!first || entryName < *first) {
            first = std::string(entryName);
        }
    }
    ::closedir(listing);
    return first;
}

// The components after the drive, with "." and empty ones left out and ".."
// taking away the one before it, as Windows reads a full path.
std::vector<std::string> ComponentsAfterDrive(std::string_view path) {
    std::vector<std::string> components;
    std::size_t start = 3;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find_first_of("\\/", start), path.size());
        const std::string_view component = path.substr(start, end - start);
        if (component == "..") {
            if (!components.empty()) {
                components.pop_back();
            }
        } else if (!component.empty() && component != ".") {
            components.emplace_back(component);
        }
        start = end + 1;
    }
    return components;
}

// O_PATH: a folder that may be searched but not listed is passed as Wine
// passes it; FindEntry lists a folder through a descriptor of its own.
UniqueFd OpenFolder(int parent, const std::string& name) {
    return UniqueFd(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// The prefix as it was named, and the folder that was opened and checked.
struct OpenedPrefix {
    std::string path;
    UniqueFd folder;
};

// $WINEPREFIX, else .wine in the home folder, opened once. As Wine: an
// absolute path, to a folder of this user's own; the owner is checked on
// what was opened, so a name swapped afterwards changes nothing.
std::optional<OpenedPrefix> OpenWinePrefix() {
    std::optional<std::string> path = EnvironmentValue("WINEPREFIX");
    if (!path) {
        const std::optional<std::string> home = HomeFolder();
        if (!home) {
            return std::nullopt;
        }
        path = *home + "/.wine";
    }
    if (path->front() != '/') {
        return std::nullopt;
    }
    UniqueFd folder(::open(path->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!folder || ::fstat(folder.get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid()) {
        return std::nullopt;
    }
    return OpenedPrefix{std::move(*path), std::move(folder)};
}

} // namespace

bool IsWindowsPath(std::string_view path) {
    const auto isAsciiLetter = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    return path.size() >= 3 && isAsciiLetter(path[0]) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

std::optional<std::string> WinePrefix() {
    std::optional<OpenedPrefix> prefix = OpenWinePrefix();
    if (!prefix) {
        return std::nullopt;
    }
    return std::move(prefix->path);
}

std::optional<WineLocation> FindInWinePrefix(const std::string& path) {
    // A NUL would make a name shorter than it was typed.
    if (!IsWindowsPath(path) || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    const std::optional<OpenedPrefix> prefix = OpenWinePrefix();
    if (!prefix) {
        return std::nullopt;
    }
    // From the folder whose owner was checked, never its path again: each
    // folder is opened from the one before it, and the caller opens the
    // last name from the last folder.
    UniqueFd folder = OpenFolder(prefix->folder.get(), "dosdevices");
    if (!folder) {
        return std::nullopt;
    }
    // Wine names the links in small letters.
    const char driveLetter = static_cast<char>(path[0] | 0x20);
    std::vector<std::string> names{std::string{driveLetter, ':'}};
    const std::vector<std::string> components = ComponentsAfterDrive(path);
    names.insert(names.end(), components.begin(), components.end());

    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        const std::optional<std::string> entry = FindEntry(folder.get(), names[i]);
        if (!entry) {
            return std::nullopt;
        }
        folder = OpenFolder(folder.get(), *entry);
        if (!folder) {
            return std::nullopt;
        }
    }
    std::optional<std::string> last = FindEntry(folder.get(), names.back());
    if (!last) {
        return std::nullopt;
    }
    return WineLocation{std::move(folder), std::move(*last)};
}

std::string FoldCase(std::string_view name) {
    std::string folded;
    folded.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto lead = static_cast<unsigned char>(name[i]);
        // Two-byte sequences cover every letter that folds beyond ASCII;
        // anything else is copied byte by byte.
        if (lead >= 0xC2 && lead <= 0xDF && i + 1 < name.size()) {
            const auto next = static_cast<unsigned char>(name[i + 1]);
            if ((next & 0xC0) == 0x80) {
                AppendUtf8(folded, FoldCodePoint(static_cast<char32_t>(((lead & 0x1F) << 6) |
                                                                       (next & 0x3F))));
                ++i;
                continue;
            }
        }
        folded += lead < 0x80 ? static_cast<char>(FoldCodePoint(lead)) : name[i];
    }
    return folded;
}

} // namespace corvane
