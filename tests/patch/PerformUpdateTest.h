// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The table of paths the update must refuse, shared by the portable test
// and each platform's rows.
#pragma once

#include "support/ExpectedMessages.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace corvane::test {

// A path that names no readable regular file, as the user might type it.
// "<dir>" stands for a fresh folder that holds a folder "folder" and what
// MakeSpecialEntries made; '/' is the platform's separator.
struct InvalidPath {
    const char* name;
    std::string path;
};

inline void PrintTo(const InvalidPath& path, std::ostream* out) {
    *out << path.name;
}

// Entries of the platform's own kinds that no update may open (FIFOs,
// sockets, links), made in dir before each row runs. Defined per platform.
void MakeSpecialEntries(const std::filesystem::path& dir);

// Each platform instantiates it with its rows; PerformUpdateTest.cpp with
// the rows of every platform.
class InvalidPathTest : public ::testing::TestWithParam<InvalidPath> {};

} // namespace corvane::test
