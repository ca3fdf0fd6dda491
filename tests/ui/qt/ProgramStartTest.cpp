// The program as it is started: without any desktop to show its window on,
// and with options on its command line that Qt would otherwise obey.
#include "XTestServer.h"
#include "support/TestFolder.h"
#include "ui/qt/X11WindowList.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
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

    ASSERT_TRUE(WaitUntil([&] { return !program.IsRunning(); }))
        << "the program still runs without a desktop";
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
    EXPECT_TRUE(WaitUntil([&] {
        return X11HasWindowTitled(server.display().c_str(), "[_ Corvane 2000 _| ") ||
               !program.IsRunning();
    }));
    EXPECT_TRUE(X11HasWindowTitled(server.display().c_str(), "[_ Corvane 2000 _| "));
    EXPECT_TRUE(program.IsRunning());
}

} // namespace
} // namespace corvane::test
