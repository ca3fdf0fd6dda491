// The update end to end on every platform: each outcome, as the window is told it.
#include "PerformUpdateTest.h"

#include "patch/PerformUpdate.h"
#include "support/ProgramImages.h"
#include "support/RecordingNotifier.h"
#include "support/TestFolder.h"

#include <algorithm>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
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

std::string LastThreeRows() {
    const auto english = WideSearchTexts();
    return MakeProgramImage(1000, {{0, english[1]}, {200, english[2]}, {400, english[3]}});
}

INSTANTIATE_TEST_SUITE_P(
    PerformUpdate, TextMissingTest,
    ::testing::Values(TextMissing{"AlreadyPatched", [] { return MakePatchedImage(); }},
                      TextMissing{"Rows1To3Only", FirstThreeRows},
                      TextMissing{"Rows2To4Only", LastThreeRows},
                      TextMissing{"EmptyFile", [] { return std::string(); }}),
    [](const ::testing::TestParamInfo<TextMissing>& info) { return info.param.name; });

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
