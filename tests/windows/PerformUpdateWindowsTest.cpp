// The update end to end on Windows paths: each outcome, as the window is told it.
#include "patch/PerformUpdate.h"
#include "support/TestContent.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

using corvane::PerformUpdate;
using namespace corvane::test;
using ::testing::ElementsAre;

namespace fs = std::filesystem;

namespace {

const char* const kWaitOn = "SetWaitNoticeVisible(true)";
const char* const kWaitOff = "SetWaitNoticeVisible(false)";
const char* const kPump = "PumpEvents()";
const char* const kInvalidPath =
    "ShowMessage(Error: File Path is Invalid.  Enter correct path and try again.)";
const char* const kTextMissing = "ShowMessage(Corvane 2000: Can not update now.  Program has "
                                 "already been updated or File Path is invalid.)";
const char* const kComplete = "ShowMessage(Corvane 2000: Update is complete!)";
const char* const kEnd = "EndProgram()";

TEST(PerformUpdateOnWindows, ReplacesTheFourTextsAndEndsTheProgram) {
    TempDir dir;
    const fs::path program = dir / "Corvane.exe";
    WriteFileBytes(program, MakeUnpatchedImage());

    RecordingNotifier notifier;
    PerformUpdate(program.string(), notifier);

    EXPECT_THAT(notifier.calls, ElementsAre(kWaitOn, kPump, kComplete, kEnd));
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe")) << "nothing is left beside it";
}

TEST(PerformUpdateOnWindows, WritesNothingWhenATextIsMissing) {
    TempDir dir;
    const fs::path program = dir / "Corvane.exe";
    WriteFileBytes(program, MakePatchedImage());

    RecordingNotifier notifier;
    PerformUpdate(program.string(), notifier);

    EXPECT_THAT(notifier.calls, ElementsAre(kWaitOn, kPump, kTextMissing, kWaitOff));
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe"));
}

// A path that names no regular file, as the user might type it.
struct InvalidPath {
    const char* name;
    std::string path; // "<dir>" stands for a fresh folder
};

void PrintTo(const InvalidPath& path, std::ostream* out) {
    *out << path.name;
}

class InvalidPathOnWindows : public ::testing::TestWithParam<InvalidPath> {};

TEST_P(InvalidPathOnWindows, IsRefusedWithoutWaiting) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    std::string path = GetParam().path;
    if (const auto at = path.find("<dir>"); at != std::string::npos) {
        path.replace(at, 5, dir.path().string());
    }

    RecordingNotifier notifier;
    PerformUpdate(path, notifier);

    EXPECT_THAT(notifier.calls, ElementsAre(kWaitOn, kPump, kWaitOff, kInvalidPath));
}

INSTANTIATE_TEST_SUITE_P(
    Paths, InvalidPathOnWindows,
    ::testing::Values(InvalidPath{"Empty", ""}, InvalidPath{"Missing", "<dir>\\Corvane.exe"},
                      InvalidPath{"MissingFolder", "<dir>\\nowhere\\Corvane.exe"},
                      InvalidPath{"Folder", "<dir>\\folder"},
                      InvalidPath{"FolderWithSlash", "<dir>\\folder\\"},
                      InvalidPath{"NulDevice", "NUL"}, InvalidPath{"Console", "CON"},
                      InvalidPath{"DeviceInAFolder", "<dir>\\folder\\NUL"},
                      InvalidPath{"DeviceNamespace", "\\\\.\\NUL"},
                      InvalidPath{"WildCard", "<dir>\\*.exe"},
                      InvalidPath{"NotUtf8", "<dir>\\\xff.exe"}),
    [](const ::testing::TestParamInfo<InvalidPath>& info) { return info.param.name; });

// A server end of a named pipe that nobody serves: a client that opened it
// and read would wait for ever.
TEST(PerformUpdateOnWindows, RefusesANamedPipeWithoutWaiting) {
    const std::string name = "\\\\.\\pipe\\corvane-test-" + std::to_string(::GetCurrentProcessId());
    const HANDLE server = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                             4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);

    RecordingNotifier notifier;
    PerformUpdate(name, notifier);

    EXPECT_THAT(notifier.calls, ElementsAre(kWaitOn, kPump, kWaitOff, kInvalidPath));
    ::CloseHandle(server);
}

} // namespace
