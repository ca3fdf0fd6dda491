// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The yardsticks' buffer of a file's whole content, on huge pages as the
// program's was when it held the file whole.
#pragma once

#include <cstddef>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

namespace corvane::bench {

// Reads size bytes of fd into an anonymous mapping that asks for huge pages;
// says why on standard error and returns nullptr when it cannot. The mapping
// lives until the process ends.
inline char* ReadIntoHugePages(int fd, std::size_t size, const char* name) {
    void* mapping =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        std::perror("mmap");
        return nullptr;
    }
    ::madvise(mapping, size, MADV_HUGEPAGE);
    auto* buffer = static_cast<char*>(mapping);
    for (std::size_t done = 0; done < size;) {
        const ssize_t count = ::read(fd, buffer + done, size - done);
        if (count <= 0) {
            std::perror(name);
            return nullptr;
        }
        done += static_cast<std::size_t>(count);
    }
    return buffer;
}

} // namespace corvane::bench
