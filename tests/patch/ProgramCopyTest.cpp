// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Which files the clean-up takes for copies of the program: only those that
// differ from it in nothing but the texts, each English, Dutch or part way.
#include "patch/ProgramCopy.h"

#include "support/ProgramImages.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

using corvane::IsCopyOfProgram;
using corvane::PatchTable;
using namespace corvane::test;

namespace {

bool IsCopy(const std::string& candidate, const std::string& program, std::size_t pieceSize) {
    return IsCopyOfProgram(
        candidate.size(),
        [&candidate](std::span<char> bytes, std::uint64_t at) {
            std::memcpy(bytes.data(), candidate.data() + at, bytes.size());
            return true;
        },
        corvane::FileContent::InMemory(program), WidenedPatchTable(), pieceSize);
}

// The unpatched image with the first `dutch` bytes of the text of row 1
// Dutch: a copy whose texts were being written when the update was killed.
std::string TornImage(std::size_t dutch) {
    std::string image = MakeUnpatchedImage();
    const std::string row1 = WideReplacementTexts()[0];
    const std::size_t row1Offset = image.find(WideSearchTexts()[0]);
    image.replace(row1Offset, dutch, row1.substr(0, dutch));
    return image;
}

std::string WithByteChanged(std::string image, std::size_t at) {
    image[at] = static_cast<char>(image[at] ^ 0x01);
    return image;
}

struct CopyCase {
    const char* name;
    std::string candidate;
    std::string program;
    bool isCopy;
};

void PrintTo(const CopyCase& row, std::ostream* out) {
    *out << row.name;
}

class CandidateFile
    : public ::testing::TestWithParam<std::tuple<CopyCase, std::size_t /*piece size*/>> {};

TEST_P(CandidateFile, IsACopyOnlyWhereTheTextsAloneDiffer) {
    const auto& [row, pieceSize] = GetParam();
    EXPECT_EQ(IsCopy(row.candidate, row.program, pieceSize), row.isCopy);
}

std::vector<CopyCase> CopyCases() {
    const std::string english = MakeUnpatchedImage();
    const std::string dutch = MakePatchedImage();
    const std::size_t row1Offset = english.find(WideSearchTexts()[0]);
    const std::size_t row1End = row1Offset + WideSearchTexts()[0].size();
    // A byte of the text of row 1 that is neither its English nor its Dutch.
    std::string otherText = english;
    otherText[row1Offset + 60] = 'x';
    return {
        {"TheFileItself", english, english, true},
        {"DutchCopyOfEnglishFile", dutch, english, true},
        // What a power cut between the swap and the removal leaves.
        {"EnglishCopyOfDutchFile", english, dutch, true},
        {"HalfWayCopy", TornImage(61), english, true},
        {"HalfWayCopyOfDutchFile", TornImage(13), dutch, true},
        {"CutShortWhileWritten", english.substr(0, 3000), english, true},
        {"Empty", "", english, true},
        {"OneByteChangedElsewhere", WithByteChanged(dutch, 100), english, false},
        {"OneByteChangedRightAfterAText", WithByteChanged(dutch, row1End), english, false},
        {"ATextNeitherEnglishNorDutch", otherText, english, false},
        {"Longer", english + "x", english, false},
        {"AnotherFile", MakeProgramImage(4096, {}), english, false},
    };
}

// Pieces of one byte and of a few dozen put span edges across pieces.
INSTANTIATE_TEST_SUITE_P(ProgramCopy, CandidateFile,
                         ::testing::Combine(::testing::ValuesIn(CopyCases()),
                                            ::testing::Values(1, 37, corvane::kCopyCheckPiece)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_InPiecesOf" +
                                    std::to_string(std::get<1>(info.param));
                         });

TEST(ProgramCopy, ACandidateThatCannotBeReadIsNoCopy) {
    const std::string program = MakeUnpatchedImage();
    EXPECT_FALSE(IsCopyOfProgram(
        program.size(), [](std::span<char>, std::uint64_t) { return false; },
        corvane::FileContent::InMemory(program), WidenedPatchTable()));
}

} // namespace
