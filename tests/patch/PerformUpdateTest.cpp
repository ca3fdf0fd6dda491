// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The update end to end on every platform: each outcome, as the window is told it.
#include "PerformUpdateTest.h"

#include "patch/PerformUpdate.h"
#include "support/ProgramImages.h"
#include "support/RecordingNotifier.h"
#include "support/TestFolder.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using corvane::PerformUpdate;
using namespace corvane::test;
using ::testing::ElementsAre;

namespace fs = std::filesystem;

namespace {

TEST(PerformUpdate, ReplacesTheFourTextsAndEndsTheProgram) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();

    RecordingNotifier notifier;
    PerformUpdate(program.string(), notifier);

    EXPECT_THAT(notifier.calls, ElementsAre(kWaitOn, kPump, kShowComplete, kEndProgram));
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe")) << "nothing is left beside it";
}

TEST(PerformUpdate, ARefusedRunIsForgottenByTheNext) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    const fs::path other = dir / "Other.exe";
    const auto english = WideSearchTexts();
    // Rows 1 to 3 match here: a run that kept them would spoil the next one.
    WriteFileBytes(other,
                   MakeProgramImage(1000, {{0, english[0]}, {200, english[1]}, {400, english[2]}}));

    RecordingNotifier notifier;
    PerformUpdate((dir / "missing").string(), notifier);
    PerformUpdate(other.string(), notifier);
    PerformUpdate(program.string(), notifier);

    EXPECT_THAT(notifier.calls, ElementsAre(kWaitOn, kPump, kWaitOff, kShowInvalidPath, //
                                            kWaitOn, kPump, kShowTextMissing, kWaitOff, //
                                            kWaitOn, kPump, kShowComplete, kEndProgram));
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
}

// A file without all four English texts, which the update must leave as it is.
struct TextMissing {
    const char* name;
    std::string (*contents)();
};

void PrintTo(const TextMissing& row, std::ostream* out) {
    *out << row.name;
}

class TextMissingTest : public ::testing::TestWithParam<TextMissing> {};

TEST_P(TextMissingTest, IsRefusedAndNothingIsWritten) {
    const ProgramFolder dir(GetParam().contents());
    const fs::path program = dir.program();
    const auto modified = fs::last_write_time(program);

    RecordingNotifier notifier;
    PerformUpdate(program.string(), notifier);

    EXPECT_THAT(notifier.calls, ElementsAre(kWaitOn, kPump, kShowTextMissing, kWaitOff));
    EXPECT_TRUE(ReadFileBytes(program) == GetParam().contents());
    EXPECT_EQ(fs::last_write_time(program), modified);
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe"));
}

std::string FirstThreeRows() {
    const auto english = WideSearchTexts();
    return MakeProgramImage(1000, {{0, english[0]}, {200, english[1]}, {400, english[2]}});
}

// Row 4's Dutch text ("Dutch" and blanks, as a list of languages may hold)
// is no English text of row 4.
std::string FirstThreeRowsAndRow4Dutch() {
    const auto english = WideSearchTexts();
    return MakeProgramImage(
        1000,
        {{0, english[0]}, {200, english[1]}, {400, english[2]}, {600, WideReplacementTexts()[3]}});
}

std::string LastThreeRows() {
    const auto english = WideSearchTexts();
    return MakeProgramImage(1000, {{0, english[1]}, {200, english[2]}, {400, english[3]}});
}

INSTANTIATE_TEST_SUITE_P(
    PerformUpdate, TextMissingTest,
    ::testing::Values(TextMissing{"AlreadyPatched", [] { return MakePatchedImage(); }},
                      TextMissing{"Rows1To3Only", FirstThreeRows},
                      TextMissing{"Rows1To3AndRow4Dutch", FirstThreeRowsAndRow4Dutch},
                      TextMissing{"Rows2To4Only", LastThreeRows},
                      TextMissing{"EmptyFile", [] { return std::string(); }}),
    [](const ::testing::TestParamInfo<TextMissing>& info) { return info.param.name; });

// A file that an update in place left part done: each row's text Dutch for
// its first dutchBytes[row] bytes and English after them (kWhole: all Dutch).
constexpr std::size_t kWhole = 1000;

struct PartlyDutch {
    const char* name;
    std::array<std::size_t, 4> dutchBytes;
    bool finished; // else refused, and left as it is
    // A byte that is neither English nor Dutch, written into row 1's text.
    std::optional<std::size_t> foreignByteAt = std::nullopt;
};

void PrintTo(const PartlyDutch& row, std::ostream* out) {
    *out << row.name;
}

std::string PartlyDutchImage(const PartlyDutch& row) {
    const std::string english = MakeUnpatchedImage();
    const std::string dutch = MakePatchedImage();
    std::string image = english;
    const auto texts = WideSearchTexts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::size_t at = english.find(texts[i]);
        const std::size_t count = std::min(row.dutchBytes[i], texts[i].size());
        image.replace(at, count, dutch, at, count);
        if (i == 0 && row.foreignByteAt) {
            image[at + *row.foreignByteAt] = 'x';
        }
    }
    return image;
}

class PartlyDutchTest : public ::testing::TestWithParam<PartlyDutch> {};

// Without the record that this program's update in place keeps while it
// writes, a file with Dutch texts is one this program never touched: it
// gets the update only where all four English texts are there, and is
// otherwise refused and left as it is (a file with the record:
// InPlaceRecordTest.cpp and HalfUpdateTest.cpp).
TEST_P(PartlyDutchTest, IsUpdatedOnlyWithAllFourEnglishTexts) {
    const std::string before = PartlyDutchImage(GetParam());
    const ProgramFolder dir(before);
    const fs::path program = dir.program();

    RecordingNotifier notifier;
    PerformUpdate(program.string(), notifier);

    if (GetParam().finished) {
        EXPECT_THAT(notifier.calls, ElementsAre(kWaitOn, kPump, kShowComplete, kEndProgram));
        EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    } else {
        EXPECT_THAT(notifier.calls, ElementsAre(kWaitOn, kPump, kShowTextMissing, kWaitOff));
        EXPECT_TRUE(ReadFileBytes(program) == before);
    }
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe"));
}

// Rows 1 and 2 straddle a 512-byte sector boundary in the image (at 1024
// and 2560); the torn rows cut them there and at odd and even bytes.
INSTANTIATE_TEST_SUITE_P(
    PerformUpdate, PartlyDutchTest,
    ::testing::Values(PartlyDutch{"AllEnglish", {0, 0, 0, 0}, true},
                      PartlyDutch{"AllDutch", {kWhole, kWhole, kWhole, kWhole}, false},
                      PartlyDutch{"Rows1And3Dutch", {kWhole, 0, kWhole, 0}, false},
                      PartlyDutch{"OnlyRow4English", {kWhole, kWhole, kWhole, 0}, false},
                      PartlyDutch{"OnlyRow2Dutch", {0, kWhole, 0, 0}, false},
                      PartlyDutch{"Row1TornAfterOneByte", {1, kWhole, kWhole, kWhole}, false},
                      PartlyDutch{"Row1TornAtItsSector", {23, 0, kWhole, 0}, false},
                      PartlyDutch{"Row3TornOneByteShort", {0, 0, 137, 0}, false},
                      PartlyDutch{"Row4TornInsideTheWord", {0, 0, 0, 5}, false},
                      PartlyDutch{"TornRowWithAForeignByte", {23, 0, 0, 0}, false, 30}),
    [](const ::testing::TestParamInfo<PartlyDutch>& info) { return info.param.name; });

TEST_P(InvalidPathTest, IsRefusedWithoutWaiting) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    MakeSpecialEntries(dir.path());
    std::string path = GetParam().path;
    std::replace(path.begin(), path.end(), '/', static_cast<char>(fs::path::preferred_separator));
    if (const auto at = path.find("<dir>"); at != std::string::npos) {
        path.replace(at, 5, dir.path().string());
    }

    RecordingNotifier notifier;
    PerformUpdate(path, notifier);

    EXPECT_THAT(notifier.calls, ElementsAre(kWaitOn, kPump, kWaitOff, kShowInvalidPath));
}

INSTANTIATE_TEST_SUITE_P(
    Anywhere, InvalidPathTest,
    ::testing::Values(InvalidPath{"Empty", ""}, InvalidPath{"Missing", "<dir>/Corvane.exe"},
                      InvalidPath{"MissingFolder", "<dir>/nowhere/Corvane.exe"},
                      InvalidPath{"Folder", "<dir>/folder"},
                      InvalidPath{"FolderWithSeparator", "<dir>/folder/"}),
    [](const ::testing::TestParamInfo<InvalidPath>& info) { return info.param.name; });

} // namespace
