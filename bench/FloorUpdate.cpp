// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The floor an update is measured against on one file system: read the file
// into memory and find the four texts, then make the updated file beside it
// and rename it over the file. "clone": share the file's extents (FICLONE,
// as cp --reflink=always) and write the four texts; "copy": write a synced
// copy of the whole updated content. No checks, no attributes, no fallbacks.
// Its buffer is backed by huge pages and it searches with FindFirst, as the
// program did when it read the whole file, so that the two differed in
// their file steps only.
//
// "kernel": the least an update can do where the file system has no clones,
// with no search and no buffer at all: the kernel copies the file
// (copy_file_range), the four Dutch texts are written at the offsets given,
// one for each row in table order, then sync and rename.
//
// usage: corvane-floor-update clone|copy <file>
//        corvane-floor-update kernel <file> <offset of row 1> ... <offset of row 4>
#include "HugePageBuffer.h"
#include "patch/ByteReplace.h"
#include "patch/PatchTable.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool WriteAt(int fd, const char* data, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t count = ::pwrite(fd, data, size, offset);
        if (count <= 0) {
            return false;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
        offset += count;
    }
    return true;
}

// The file at path, opened to read, and its status; -1 after a report.
int OpenSource(const std::string& path, struct stat& status) {
    const int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0 || ::fstat(source, &status) != 0) {
        std::perror(path.c_str());
        return -1;
    }
    return source;
}

// The updated file beside path (made anew); -1 after a report.
int OpenCopy(const std::string& temporary) {
    const int copy = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (copy < 0) {
        std::perror(temporary.c_str());
    }
    return copy;
}

// Syncs the copy and renames it over path once it was written; the exit
// status.
int SyncAndRename(bool written, int copy, const std::string& temporary, const std::string& path) {
    if (!written || ::fsync(copy) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        std::perror(temporary.c_str());
        ::unlink(temporary.c_str());
        return 1;
    }
    return 0;
}

// The kernel floor: copy_file_range, four pwrites, fsync, rename.
int KernelFloor(const std::string& path, char** offsets) {
    struct stat status {};
    const int source = OpenSource(path, status);
    const std::string temporary = path + ".floor";
    const int copy = source < 0 ? -1 : OpenCopy(temporary);
    if (copy < 0) {
        return 1;
    }
    bool written = true;
    for (off_t left = status.st_size; written && left > 0;) {
        const ssize_t count =
            ::copy_file_range(source, nullptr, copy, nullptr, static_cast<std::size_t>(left), 0);
        written = count > 0;
        left -= count;
    }
    const corvane::PatchTable table = corvane::BuildPatchTable();
    for (std::size_t row = 0; row < table.size(); ++row) {
        const std::string dutch = corvane::WidenText(table[row].ReplacementText);
        written = written && WriteAt(copy, dutch.data(), dutch.size(),
                                     static_cast<off_t>(std::stoll(offsets[row])));
    }
    return SyncAndRename(written, copy, temporary, path);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 + static_cast<int>(corvane::kPatchRowCount) &&
        std::strcmp(argv[1], "kernel") == 0) {
        return KernelFloor(argv[2], argv + 3);
    }
    if (argc != 3 || (std::strcmp(argv[1], "clone") != 0 && std::strcmp(argv[1], "copy") != 0)) {
        std::fprintf(stderr, "usage: corvane-floor-update clone|copy <file>\n"
                             "       corvane-floor-update kernel <file> <offset>...\n");
        return 1;
    }
    const bool clone = std::strcmp(argv[1], "clone") == 0;
    const std::string path = argv[2];
    struct stat status {};
    const int source = OpenSource(path, status);
    if (source < 0) {
        return 1;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    char* const content = corvane::bench::ReadIntoHugePages(source, size, path.c_str());
    if (content == nullptr) {
        return 1;
    }
    struct Change {
        std::size_t offset;
        std::string text;
    };
    std::vector<Change> changes;
    for (const corvane::PatchEntry& entry : corvane::BuildPatchTable()) {
        const std::string english = corvane::WidenText(entry.SearchText);
        // The program's own search, so that the two differ in their file
        // steps only (the C library's memmem and std::string_view::find
        // measured slower on this kind of file).
        const std::optional<std::size_t> at = corvane::FindFirst({content, size}, english);
        if (!at) {
            std::fprintf(stderr, "a text is missing\n");
            return 1;
        }
        changes.push_back({*at, corvane::WidenText(entry.ReplacementText)});
    }

    const std::string temporary = path + ".floor";
    const int copy = OpenCopy(temporary);
    if (copy < 0) {
        return 1;
    }
    bool written = true;
    if (clone) {
        written = ::ioctl(copy, FICLONE, source) == 0;
        for (const Change& change : changes) {
            written = written && WriteAt(copy, change.text.data(), change.text.size(),
                                         static_cast<off_t>(change.offset));
        }
    } else {
        for (const Change& change : changes) {
            std::memcpy(content + change.offset, change.text.data(), change.text.size());
        }
        written = WriteAt(copy, content, size, 0);
    }
    return SyncAndRename(written, copy, temporary, path);
}
