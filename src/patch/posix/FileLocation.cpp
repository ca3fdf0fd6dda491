// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Where a typed path leads on Linux (FileLocation.h).
#include "patch/posix/FileLocation.h"

#include "patch/posix/WinePath.h"

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvane {
namespace {

// As many links as the kernel follows in one path (MAXSYMLINKS).
constexpr int kMostLinksFollowed = 40;

// The folder part and the last name of path, as the kernel splits it; none
// when the last name cannot be a file ("/", a trailing "/", "." or "..").
std::optional<std::pair<std::string, std::string>> SplitLastName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        return std::nullopt;
    }
    return std::pair{std::move(folder), std::move(name)};
}

// The text of the link that located (an O_PATH descriptor of it) is.
std::optional<std::string> LinkText(int located) {
    std::vector<char> text(256);
    for (;;) {
        const ssize_t length = ::readlinkat(located, "", text.data(), text.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<std::size_t>(length) < text.size()) {
            return std::string(text.data(), static_cast<std::size_t>(length));
        }
        text.resize(text.size() * 2);
    }
}

// Opens folder (O_PATH) from start as the kernel resolves it, also where the
// path is longer than the kernel takes in one call (PATH_MAX): it is then
// opened a piece at a time, each piece cut at a slash and resolved from the
// folder the last one opened. Links and ".." resolve as in one call, since
// each piece goes on from the very folder that the path has reached.
UniqueFd OpenFolder(int start, const std::string& folder) {
    constexpr std::size_t kLongestPiece = PATH_MAX - 1;
    UniqueFd opened;
    std::size_t begin = 0;
    if (folder.starts_with('/') && folder.size() > kLongestPiece) {
        opened.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        begin = 1;
    }
    while (begin < folder.size()) {
        std::size_t end = folder.size();
        if (end - begin > kLongestPiece) {
            end = folder.rfind('/', begin + kLongestPiece);
            if (end == std::string::npos || end < begin) {
                return {}; // a name longer than any the system allows
            }
        }
        if (end > begin) { // two slashes in a row are one
            opened.reset(::openat(opened ? opened.get() : start,
                                  folder.substr(begin, end - begin).c_str(),
                                  O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!opened) {
                return {};
            }
        }
        begin = end + 1;
    }
    return opened;
}

} // namespace

std::optional<FileLocation> LocateFile(const std::string& path) {
    FileLocation location;
    if (IsWindowsPath(path)) {
        std::optional<WineLocation> found = FindInWinePrefix(path);
        if (!found) {
            return std::nullopt;
        }
        location.folder = std::move(found->folder);
        location.name = std::move(found->name);
    } else {
        auto split = SplitLastName(path);
        if (!split) {
            return std::nullopt;
        }
        location.folder = OpenFolder(AT_FDCWD, split->first);
        location.name = std::move(split->second);
    }
    for (int links = 0; location.folder; ++links) {
        location.entry.reset(::openat(location.folder.get(), location.name.c_str(),
                                      O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (!location.entry || ::fstat(location.entry.get(), &status) != 0) {
            return std::nullopt;
        }
        if (!S_ISLNK(status.st_mode)) {
            return location;
        }
        // A link is followed from the folder that holds it, as the kernel
        // follows it: a relative one from there, an absolute one from "/".
        const std::optional<std::string> text = LinkText(location.entry.get());
        const auto split = text ? SplitLastName(*text) : std::nullopt;
        if (!split || links == kMostLinksFollowed) {
            return std::nullopt;
        }
        location.folder = OpenFolder(location.folder.get(), split->first);
        location.name = split->second;
    }
    return std::nullopt;
}

} // namespace corvane
