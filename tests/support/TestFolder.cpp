// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The file reads and writes of the tests and the program's folder, the same
// on every platform.
#include "TestFolder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace corvane::test {

// Delegates to the constructor below, so the file is written in one place for both.
ProgramFolder::ProgramFolder(const std::string& bytes)
    : ProgramFolder(std::filesystem::temp_directory_path(), bytes) {}

// dir_ is declared before program_ and so is built first, which program_ relies on for its path.
// If the write throws, dir_ is already complete and its destructor removes the folder.
ProgramFolder::ProgramFolder(const std::filesystem::path& parent, const std::string& bytes)
    : dir_(parent), program_(dir_ / kProgramFileName) {
    WriteFileBytes(program_, bytes);
}

// The order of directory_iterator is unspecified; sorting makes the list comparable with a fixed
// one.
std::vector<std::string> EntriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    // Binary mode keeps Windows from turning CR LF into LF, which would change the bytes compared.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings out errors on buffered bytes while they can still be thrown. A failed open
    // is caught here too, as the stream stays in its failed state.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace corvane::test
