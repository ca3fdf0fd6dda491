// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Two real copies of the program on a private X server: the second is refused.
#include "XTestServer.h"
#include "support/ExpectedMessages.h"
#include "support/TestFolder.h"
#include "ui/qt/StartupGuard.h"
#include "ui/qt/TitleEndpoint.h"
#include "ui/qt/X11WindowList.h"

#include <QFile>
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {
namespace {

// Starts real copies of the program as child processes on a private X server and checks which one
// runs and which one is refused. A copy is judged from outside: by the titles of the viewable
// windows carrying its process id, by the title endpoint when it has no X window, and by its exit
// status. The tests cover a later copy, two copies racing, and a refusal left open while a third
// program starts. Each test waits for a state before acting on it, and closes a refusal's window
// to let that copy end.
struct CopiesSetup {
    const char* name;
    bool windowManager;
    // The platform of the first copy; the second always runs on the X server.
    const char* firstPlatform;
    // Without XDG_RUNTIME_DIR, what a copy holds lies in the temporary folder.
    bool runtimeDir = true;
};

// GoogleTest finds this overload through the namespace of CopiesSetup and prints the case's name
// in place of the struct's raw bytes.
void PrintTo(const CopiesSetup& setup, std::ostream* out) {
    *out << setup.name;
}

// Sets or removes environment variables of this process while it lives.
class ScopedEnvironment {
public:
    void Set(const char* name, const std::optional<QByteArray>& value) {
        // An unset variable is saved as nullopt, apart from one set to an empty value, so that the
        // destructor can remove it again. Only the pointer to the name is kept, so the name must
        // outlive this object, as a string literal does.
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name)
                                      ? std::optional<QByteArray>(qgetenv(name))
                                      : std::nullopt);
        value ? qputenv(name, *value) : qunsetenv(name);
    }
    ~ScopedEnvironment() {
        // Restoring runs backwards because a name may be set twice. With XDG_RUNTIME_DIR first
        // removed and then set to a folder, the saved values are the original and then nullopt;
        // going backwards unsets it and then puts the original back, while going forwards would
        // leave it unset.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            it->second ? qputenv(it->first, *it->second) : qunsetenv(it->first);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// The mapped windows that a process has put on the server.
std::vector<xcb_window_t> ViewableWindowsOf(const XTestServer& server, pid_t pid) {
    std::vector<xcb_window_t> windows;
    for (xcb_window_t window : server.AllWindows()) {
        // The process id is the one the window itself declares in _NET_WM_PID, so a window without
        // that property is not counted for its process.
        if (server.Cardinal(window, "_NET_WM_PID") == static_cast<std::uint32_t>(pid) &&
            server.IsViewable(window)) {
            windows.push_back(window);
        }
    }
    return windows;
}

class SecondCopy : public ::testing::TestWithParam<CopiesSetup> {};

TEST_P(SecondCopy, IsRefusedWhileTheFirstRunsOn) {
    const CopiesSetup& setup = GetParam();
    XTestServer server;
    if (setup.windowManager) {
        server.StartWindowManager();
    }
    // A folder of this test alone, as XDG_RUNTIME_DIR or as the temporary folder.
    TempDir privateDir;
    // Access for the owner alone (0700) is what the XDG base directory rules demand of a runtime
    // folder.
    std::filesystem::permissions(privateDir.path(), std::filesystem::perms::owner_all);
    const char* folderVariable = setup.runtimeDir ? "XDG_RUNTIME_DIR" : "TMPDIR";
    // This process asks for the title endpoint itself, so it must look in the same folder as the
    // copies. Declared after privateDir, this object restores the environment before the folder
    // object is destroyed.
    ScopedEnvironment ownEnvironment;
    ownEnvironment.Set("XDG_RUNTIME_DIR", std::nullopt);
    ownEnvironment.Set(folderVariable, QFile::encodeName(privateDir.path().c_str()));
    const auto environment = [&](const char* platform) {
        ChildProcess::Environment environment{{"DISPLAY", server.display()},
                                              {"XDG_RUNTIME_DIR", std::nullopt},
                                              {"QT_QPA_PLATFORM", platform}};
        // When folderVariable is XDG_RUNTIME_DIR the list names it twice, so this entry has to
        // come after the nullopt and win over it.
        environment.emplace_back(folderVariable, privateDir.path().string());
        return environment;
    };
    // The conversion to std::string compares the text; two const char pointers would compare
    // addresses.
    const bool firstOnX = std::string(setup.firstPlatform) == "xcb";
    // An offscreen copy puts no window on the X server, so only its title endpoint can show that
    // it is up.
    const auto firstIsThere = [&] {
        return firstOnX ? X11HasWindowTitled(server.display().c_str(), kRunningTitle)
                        : TitleEndpointAnswers(QString::fromStdString(kRunningTitle));
    };

    ChildProcess first({CORVANE_PROGRAM}, environment(setup.firstPlatform));
    // The second copy may start only once the first is up; otherwise the two would race and either
    // could be the one refused.
    ASSERT_TRUE(WaitUntil(firstOnX ? "the first copy's window titled \"" + kRunningTitle + "\""
                                   : "the first copy's title endpoint to answer",
                          firstIsThere));

    ChildProcess second({CORVANE_PROGRAM}, environment("xcb"));
    std::vector<xcb_window_t> shown;
    ASSERT_TRUE(WaitUntil("a viewable window of the second copy, or its end", [&] {
        shown = ViewableWindowsOf(server, second.pid());
        // The end of the process also stops the wait, so a copy that quits without a window fails
        // at the size check below instead of running into the timeout.
        return !shown.empty() || !second.IsRunning();
    }));
    ASSERT_EQ(shown.size(), 1u) << "the second copy shows more or less than its refusal";
    const xcb_window_t refusal = shown.front();
    EXPECT_EQ(server.Text(refusal, "_NET_WM_NAME"), kDesignedTitle);
    const auto types = server.List32(refusal, "_NET_WM_WINDOW_TYPE");
    EXPECT_NE(std::find(types.begin(), types.end(), server.Atom("_NET_WM_WINDOW_TYPE_DIALOG")),
              types.end())
        << "the refusal is not a message box";

    // The refusal stays open until it is answered, and closing its window counts as the answer.
    server.SendDeleteWindow(refusal);
    ASSERT_TRUE(WaitUntil("the second copy to end after its refusal was answered",
                          [&] { return !second.IsRunning(); }));
    EXPECT_EQ(second.ExitStatus(), RefusedExitStatus);

    // Checked last, so that neither the second copy's start nor its end can have disturbed the
    // first unnoticed.
    EXPECT_TRUE(first.IsRunning());
    EXPECT_TRUE(firstIsThere()) << "the first copy lost its running title";
}

INSTANTIATE_TEST_SUITE_P(, SecondCopy,
                         ::testing::Values(CopiesSetup{"BareXServer", false, "xcb"},
                                           CopiesSetup{"WithWindowManager", true, "xcb"},
                                           CopiesSetup{"FirstCopyOffscreen", false, "offscreen"},
                                           CopiesSetup{"FirstCopyOffscreenWithoutRuntimeDir", false,
                                                       "offscreen", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The title each of the copy's viewable windows carries.
std::vector<std::string> TitlesShownBy(const XTestServer& server, pid_t pid) {
    // Callers compare the whole list, so a copy with an extra window matches neither the running
    // nor the refused state.
    std::vector<std::string> titles;
    for (xcb_window_t window : ViewableWindowsOf(server, pid)) {
        titles.push_back(server.Text(window, "_NET_WM_NAME"));
    }
    return titles;
}

class CopiesStartedTogether : public ::testing::TestWithParam<CopiesSetup> {};

// Each looks for the other's window before it exists; the start lock lets
// only one of them run, and the other is refused as a later copy is.
TEST_P(CopiesStartedTogether, OnlyOneRuns) {
    XTestServer server;
    if (GetParam().windowManager) {
        server.StartWindowManager();
    }
    const std::vector<std::string> running{kRunningTitle};
    const std::vector<std::string> refused{kDesignedTitle};
    // Which copy wins depends on timing, so the race is run more than once. The X server is shared
    // by the rounds, while the runtime folder is new in each.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir runtimeDir;
        std::filesystem::permissions(runtimeDir.path(), std::filesystem::perms::owner_all);
        const ChildProcess::Environment environment{{"DISPLAY", server.display()},
                                                    {"XDG_RUNTIME_DIR", runtimeDir.path().string()},
                                                    {"QT_QPA_PLATFORM", "xcb"}};
        // Declared after runtimeDir, so the process objects are destroyed before their folder. The
        // pointers let the vector grow without moving a ChildProcess.
        std::vector<std::unique_ptr<ChildProcess>> copies;
        copies.push_back(
            std::make_unique<ChildProcess>(std::vector<std::string>{CORVANE_PROGRAM}, environment));
        copies.push_back(
            std::make_unique<ChildProcess>(std::vector<std::string>{CORVANE_PROGRAM}, environment));

        // Kept outside the lambda so that a failed wait can print what the last look found.
        std::vector<std::string> shown[2];
        const ::testing::AssertionResult settled =
            WaitUntil("one copy to show its running window and the other its refusal", [&] {
                for (int i = 0; i < 2; ++i) {
                    shown[i] = TitlesShownBy(server, copies[i]->pid());
                }
                // Either copy may win, but two running or two refused copies never match, and the
                // wait then fails.
                return (shown[0] == running && shown[1] == refused) ||
                       (shown[0] == refused && shown[1] == running);
            });
        ASSERT_TRUE(settled) << "they show " << ::testing::PrintToString(shown[0]) << " and "
                             << ::testing::PrintToString(shown[1]);
        // The wait has proved that exactly one copy is refused: if shown[0] is the designed title,
        // copies[0] is refused and copies[1] runs.
        ChildProcess& refusedCopy = shown[0] == refused ? *copies[0] : *copies[1];
        ChildProcess& runningCopy = shown[0] == refused ? *copies[1] : *copies[0];
        server.SendDeleteWindow(ViewableWindowsOf(server, refusedCopy.pid()).front());
        ASSERT_TRUE(WaitUntil("the refused copy to end after its refusal was answered",
                              [&] { return !refusedCopy.IsRunning(); }));
        EXPECT_EQ(refusedCopy.ExitStatus(), RefusedExitStatus);
        EXPECT_TRUE(runningCopy.IsRunning());
    }
}

INSTANTIATE_TEST_SUITE_P(, CopiesStartedTogether,
                         ::testing::Values(CopiesSetup{"BareXServer", false, "xcb"},
                                           CopiesSetup{"WithWindowManager", true, "xcb"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A refusal may stay open for as long as the user leaves it; what the
// refused copy holds meanwhile must not refuse a copy started once Corvane
// has ended.
TEST(RefusedCopy, LeavesTheNextStartToRunOnceCorvaneHasEnded) {
    XTestServer server;
    TempDir runtimeDir;
    std::filesystem::permissions(runtimeDir.path(), std::filesystem::perms::owner_all);
    const ChildProcess::Environment environment{{"DISPLAY", server.display()},
                                                {"XDG_RUNTIME_DIR", runtimeDir.path().string()},
                                                {"QT_QPA_PLATFORM", "xcb"}};
    // Corvane 2000 itself, as the guard sees it.
    const xcb_window_t corvane = server.CreateWindow(kRunningTitle, kRunningTitle);
    // A created window stays invisible until it is mapped.
    server.Map(corvane);
    const std::vector<std::string> running{kRunningTitle};
    const std::vector<std::string> refusal{kDesignedTitle};

    ChildProcess refused({CORVANE_PROGRAM}, environment);
    ASSERT_TRUE(WaitUntil("the refusal of the copy started while Corvane runs",
                          [&] { return TitlesShownBy(server, refused.pid()) == refusal; }));
    server.Destroy(corvane);
    // The window must be gone from the server before the next copy starts, or that copy could
    // still find the running title and be refused rightly.
    server.Sync();

    ChildProcess next({CORVANE_PROGRAM}, environment);
    std::vector<std::string> shown;
    ASSERT_TRUE(WaitUntil("a window of the copy started once Corvane has ended, or its end", [&] {
        shown = TitlesShownBy(server, next.pid());
        return !shown.empty() || !next.IsRunning();
    }));
    // If the copy ended without a window, shown is empty and this fails too.
    EXPECT_EQ(shown, running) << "the copy started once Corvane has ended was refused";

    // The earlier refusal must still be open here; had it closed sooner, the next copy's start
    // would prove nothing about what a waiting refusal holds.
    EXPECT_EQ(TitlesShownBy(server, refused.pid()), refusal)
        << "the earlier refusal did not wait for its answer";
    server.SendDeleteWindow(ViewableWindowsOf(server, refused.pid()).front());
    ASSERT_TRUE(WaitUntil("the refused copy to end after its refusal was answered",
                          [&] { return !refused.IsRunning(); }));
    EXPECT_EQ(refused.ExitStatus(), RefusedExitStatus);
}

} // namespace
} // namespace corvane::test
