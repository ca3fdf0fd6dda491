// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The program as it is started: without any desktop to show its window on,
// and with options on its command line that Qt would otherwise obey.
#include "XTestServer.h"
#include "support/ExpectedMessages.h"
#include "support/TestFolder.h"
#include "ui/qt/StartLock.h"
#include "ui/qt/TitleEndpoint.h"
#include "ui/qt/X11WindowList.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace corvane::test {
namespace {

struct StartWithoutDesktop {
    const char* name;
    ChildProcess::Environment environment;
    std::vector<std::string> arguments;
};

void PrintTo(const StartWithoutDesktop& start, std::ostream* out) {
    *out << start.name;
}

// A display that no X server serves.
std::string DisplayWithoutServer() {
    int number = 999;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
        ++number;
    }
    return ":" + std::to_string(number);
}

class WithoutDesktop : public ::testing::TestWithParam<StartWithoutDesktop> {};

// One line says what is missing, and the program ends with status 1 at once.
TEST_P(WithoutDesktop, TheProgramSaysSoInOneLineAndEndsWithStatus1) {
    const StartWithoutDesktop& start = GetParam();
    TempDir runtimeDir;
    ChildProcess::Environment environment{{"DISPLAY", std::nullopt},
                                          {"WAYLAND_DISPLAY", std::nullopt},
                                          {"QT_QPA_PLATFORM", std::nullopt},
                                          {"XDG_RUNTIME_DIR", runtimeDir.path().string()}};
    environment.insert(environment.end(), start.environment.begin(), start.environment.end());
    std::vector<std::string> argv{CORVANE_PROGRAM};
    argv.insert(argv.end(), start.arguments.begin(), start.arguments.end());
    ChildProcess program(argv, environment, -1, ChildProcess::Output::StandardErrorCaptured);

    ASSERT_TRUE(
        WaitUntil("the program to end without a desktop", [&] { return !program.IsRunning(); }));
    EXPECT_EQ(program.ExitStatus(), 1);
    EXPECT_EQ(program.ReadStandardError(),
              "corvane-dutch-patch: no graphical desktop was found; the patch needs one (X11 or "
              "Wayland) to show its window.\n");
}

INSTANTIATE_TEST_SUITE_P(
    , WithoutDesktop,
    ::testing::Values(
        StartWithoutDesktop{"NoDisplayAtAll", {}, {}},
        StartWithoutDesktop{"DisplayWithoutServer", {{"DISPLAY", DisplayWithoutServer()}}, {}},
        StartWithoutDesktop{"WaylandWithoutCompositor",
                            {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "corvane-none"}},
                            {}},
        // Qt would run on its invisible platform if it read the command line.
        StartWithoutDesktop{"PlatformAskedForOnTheCommandLine", {}, {"-platform", "offscreen"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Options Qt reads from a command line (another platform, another window
// title, a style sheet) leave the program as it is: its window shows on the
// X server with the running title.
TEST(CommandLine, ChangesNothing) {
    XTestServer server;
    TempDir runtimeDir;
    ChildProcess program({CORVANE_PROGRAM, "-platform", "minimal", "-qwindowtitle", "Other",
                          "-stylesheet", "/nonexistent.qss"},
                         {{"DISPLAY", server.display()},
                          {"XDG_RUNTIME_DIR", runtimeDir.path().string()},
                          {"QT_QPA_PLATFORM", "xcb"}});
    EXPECT_TRUE(WaitUntil("a window titled \"" + kRunningTitle + "\" on " + server.display() +
                              ", or the program's end",
                          [&] {
                              return X11HasWindowTitled(server.display().c_str(), kRunningTitle) ||
                                     !program.IsRunning();
                          }));
    EXPECT_TRUE(X11HasWindowTitled(server.display().c_str(), kRunningTitle));
    EXPECT_TRUE(program.IsRunning());
}

// Without XDG_RUNTIME_DIR the program's locks lie in the shared temporary
// folder, where another user may have laid a FIFO at a lock's path first.
// Opening it must not wait for a writer: the program starts all the same.
class LockPathTakenByAFifo : public ::testing::TestWithParam<const char*> {};

TEST_P(LockPathTakenByAFifo, TheProgramStillStarts) {
    // A shared temporary folder of this test alone, as /tmp is: sticky, open to all.
    TempDir sharedTemp;
    std::filesystem::permissions(sharedTemp.path(),
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    const struct UseSharedTemp {
        explicit UseSharedTemp(const std::filesystem::path& folder) {
            qputenv("TMPDIR", QFile::encodeName(folder.c_str()));
            qunsetenv("XDG_RUNTIME_DIR");
        }
        ~UseSharedTemp() {
            savedTemp.isEmpty() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", savedTemp);
            savedRuntime.isEmpty() ? qunsetenv("XDG_RUNTIME_DIR")
                                   : qputenv("XDG_RUNTIME_DIR", savedRuntime);
        }
        QByteArray savedTemp = qgetenv("TMPDIR");
        QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    } useSharedTemp(sharedTemp.path());
    const QString title = QString::fromStdString(kRunningTitle);
    const std::string fifo =
        QFile::encodeName(std::string(GetParam()) == "StartLock"
                              ? StartLock::LockPath()
                              : TitleEndpointPath(title) + QStringLiteral(".lock"))
            .toStdString();
    ASSERT_TRUE(fifo.starts_with(sharedTemp.path().string() + "/")) << fifo;
    // As user nobody when this test runs as root.
    ASSERT_EQ(RunWithoutRootRights([&]() -> std::string {
                  return ::mkfifo(fifo.c_str(), 0666) == 0 ? "made" : std::strerror(errno);
              }),
              "made");
    struct stat before {};
    ASSERT_EQ(::lstat(fifo.c_str(), &before), 0);

    ChildProcess program({CORVANE_PROGRAM}, {{"DISPLAY", std::nullopt},
                                             {"WAYLAND_DISPLAY", std::nullopt},
                                             {"XDG_RUNTIME_DIR", std::nullopt},
                                             {"TMPDIR", sharedTemp.path().string()},
                                             {"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_TRUE(WaitUntil("the program's title endpoint to answer, or the program's end",
                          [&] { return TitleEndpointAnswers(title) || !program.IsRunning(); }));
    EXPECT_TRUE(program.IsRunning()) << "the program ended";
    EXPECT_TRUE(TitleEndpointAnswers(title)) << "the program never came up";

    struct stat after {};
    ASSERT_EQ(::lstat(fifo.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
}

INSTANTIATE_TEST_SUITE_P(, LockPathTakenByAFifo, ::testing::Values("StartLock", "EndpointLock"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace corvane::test
