// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The path field's start value on the platform's own file system: the first
// candidate that is a regular file, else the first candidate.
#include "patch/PresetPath.h"

#include "support/TestFolder.h"

#include <array>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

using corvane::FindPresetPath;
using namespace corvane::test;

namespace fs = std::filesystem;

namespace {

enum class Entry { None, File, Folder };

// What stands at the preset's place and at the place under "Program Files
// (x86)", and which of the two the field shows.
struct Layout {
    const char* name;
    Entry preset;
    Entry x86;
    bool showsX86;
};

void PrintTo(const Layout& row, std::ostream* out) {
    *out << row.name;
}

void Make(const fs::path& path, Entry entry) {
    if (entry == Entry::None) {
        return;
    }
    fs::create_directories(path.parent_path());
    if (entry == Entry::Folder) {
        fs::create_directory(path);
    } else {
        WriteFileBytes(path, "MZ");
    }
}

class PresetPathLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(PresetPathLayout, ShowsTheFirstRegularFileElseThePreset) {
    TempDir dir;
    const fs::path preset = dir / "Program Files/Corvane/Corvane.exe";
    const fs::path x86 = dir / "Program Files (x86)/Corvane/Corvane.exe";
    Make(preset, GetParam().preset);
    Make(x86, GetParam().x86);
    const std::array<std::string, 2> candidates{preset.string(), x86.string()};

    EXPECT_EQ(FindPresetPath(candidates), GetParam().showsX86 ? x86.string() : preset.string());
}

INSTANTIATE_TEST_SUITE_P(
    , PresetPathLayout,
    ::testing::Values(Layout{"OnlyThePreset", Entry::File, Entry::None, false},
                      Layout{"OnlyUnderProgramFilesX86", Entry::None, Entry::File, true},
                      Layout{"BothThePresetFirst", Entry::File, Entry::File, false},
                      Layout{"NeitherThePreset", Entry::None, Entry::None, false},
                      Layout{"X86IsAFolder", Entry::None, Entry::Folder, false},
                      Layout{"PresetIsAFolder", Entry::Folder, Entry::File, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PresetPath, LaterCandidatesAreLookedInInTurn) {
    TempDir dir;
    const fs::path found = dir / "D/Program Files/Corvane/Corvane.exe";
    Make(found, Entry::File);
    const std::array<std::string, 4> candidates{
        (dir / "C/Program Files/Corvane/Corvane.exe").string(),
        (dir / "C/Program Files (x86)/Corvane/Corvane.exe").string(),
        (dir / "D/Program Files (x86)/Corvane/Corvane.exe").string(), found.string()};

    EXPECT_EQ(FindPresetPath(candidates), found.string());
}

} // namespace
