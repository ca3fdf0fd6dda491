// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// A fresh folder for a test, one that holds the program file, and the file
// reads and writes the tests use on them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::test {

// A fresh folder, removed with everything in it when the object goes: in
// the system's temporary folder, or in parent. Made per platform:
// posix/TempDir.cpp, windows/TempDir.cpp.
class TempDir {
public:
    TempDir();
    explicit TempDir(const std::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The name of the program file that the tests update.
inline constexpr const char* kProgramFileName = "Corvane.exe";

// A fresh folder that holds the program file (kProgramFileName) with the
// given bytes: in the system's temporary folder, or in parent where the file
// must be somewhere specific (a mounted disk, a folder that Wine reaches).
// Removed with everything in it when the object goes.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& bytes);
    ProgramFolder(const std::filesystem::path& parent, const std::string& bytes);

    const std::filesystem::path& path() const { return dir_.path(); }
    std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
    const std::filesystem::path& program() const { return program_; }

private:
    TempDir dir_;
    std::filesystem::path program_;
};

// Names of the entries in a folder, sorted.
std::vector<std::string> EntriesOf(const std::filesystem::path& folder);

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

} // namespace corvane::test
