// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The Linux program beside Wine, on private X servers: the preset path found
// in a Wine prefix, and the start-up guard seeing a real Wine window.
#include "XTestServer.h"
#include "support/ExpectedMessages.h"
#include "support/ProgramImages.h"
#include "support/TestFolder.h"
#include "ui/qt/StartupGuard.h"
#include "ui/qt/X11WindowList.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// The one viewable window that process pid shows with the given title, once
// it shows it; none when the process ends first or the deadline passes.
std::optional<xcb_window_t> WaitForWindowOf(const XTestServer& server, ChildProcess& process,
                                            const std::string& title,
                                            std::chrono::milliseconds deadline = 30s) {
    std::optional<xcb_window_t> found;
    EXPECT_TRUE(WaitUntil(
        "a viewable window of process " + std::to_string(process.pid()) + " titled \"" + title +
            "\", or the process's end",
        [&] {
            for (xcb_window_t window : server.AllWindows()) {
                if (server.Cardinal(window, "_NET_WM_PID") ==
                        static_cast<std::uint32_t>(process.pid()) &&
                    server.IsViewable(window) && server.Text(window, "_NET_WM_NAME") == title) {
                    found = window;
                    return true;
                }
            }
            return !process.IsRunning();
        },
        deadline));
    return found;
}

// Runs a command to its end; its exit status, none when it did not end in time.
std::optional<int> RunToEnd(const std::vector<std::string>& argv,
                            const ChildProcess::Environment& environment,
                            std::chrono::milliseconds deadline = 30s) {
    ChildProcess process(argv, environment);
    const ::testing::AssertionResult ended = WaitUntil(
        "\"" + argv.front() + "\" to end", [&] { return !process.IsRunning(); }, deadline);
    EXPECT_TRUE(ended);
    if (!ended) {
        return std::nullopt;
    }
    return process.ExitStatus();
}

// A private D-Bus session bus, on which the accessibility bus starts when a
// program asks for it.
class SessionBus {
public:
    SessionBus() {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) {
            throw std::runtime_error("pipe failed");
        }
        daemon_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork",
                                     "--print-address=" + std::to_string(pipeFds[1])},
            ChildProcess::Environment{}, pipeFds[1]);
        ::close(pipeFds[1]);
        try {
            address_ = ReadFirstLine(pipeFds[0], "dbus-daemon");
        } catch (...) {
            ::close(pipeFds[0]);
            throw;
        }
        ::close(pipeFds[0]);
    }
    const std::string& address() const { return address_; }

private:
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
};

// Asks the accessibility bus whether process argv[1] shows a text named
// exactly argv[2] (argv[3] "name"), or a text field that reads exactly
// argv[2] (argv[3] "field"). Exit status 0: it does; 1: not (yet); 3: no
// bindings.
const char* const kShowsTextProbe = R"(
import sys
try:
    import gi
    gi.require_version('Atspi', '2.0')
    from gi.repository import Atspi
except (ImportError, ValueError):
    sys.exit(3)
pid, wanted, kind = int(sys.argv[1]), sys.argv[2], sys.argv[3]
def nodes(node, depth=0):
    if node is None or depth > 20:
        return
    yield node
    for i in range(node.get_child_count()):
        yield from nodes(node.get_child_at_index(i), depth + 1)
def shows(node):
    if kind == 'field':
        return node.get_role() == Atspi.Role.TEXT and Atspi.Text.get_text(node, 0, -1) == wanted
    return node.get_name() == wanted
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_process_id() == pid and any(shows(n) for n in nodes(app)):
        sys.exit(0)
sys.exit(1)
)";

// A private runtime folder, so that no running copy of another test is seen
// through its local endpoint.
struct RuntimeFolder {
    RuntimeFolder() { fs::permissions(dir.path(), fs::perms::owner_all); }
    TempDir dir;
};

// What assistive technology read of the program, and whether it could.
enum class Reading { Read, NoBindings };

// Starts the Linux program with the Wine prefix of environment, which holds
// program under the Windows path shown: the path field must show that path,
// and "Perform Update", pressed from the keyboard without touching the
// field, must update the program and end with "Update is complete!" and exit
// status 0.
Reading ExpectTheFieldShowsAndUpdates(const XTestServer& server,
                                      ChildProcess::Environment environment,
                                      const fs::path& program, const std::string& shown) {
    RuntimeFolder runtime;
    SessionBus bus;
    environment.insert(environment.end(), {{"DISPLAY", server.display()},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"XDG_RUNTIME_DIR", runtime.dir.path().string()},
                                           {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                           {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}});
    ChildProcess patch({CORVANE_PROGRAM}, environment);
    const std::optional<xcb_window_t> window = WaitForWindowOf(server, patch, kRunningTitle);
    EXPECT_TRUE(window) << "the window did not come up";
    if (!window) {
        return Reading::Read;
    }
    // What the field shows, as assistive technology reads it.
    const auto reads = [&](const std::string& text, const char* kind) {
        std::optional<int> probe;
        EXPECT_TRUE(WaitUntil(std::string("the accessibility bus to show a ") + kind +
                                  " reading \"" + text + "\"",
                              [&] {
                                  probe = RunToEnd({"/usr/bin/python3", "-c", kShowsTextProbe,
                                                    std::to_string(patch.pid()), text, kind},
                                                   environment);
                                  return probe == 0 || probe == 3;
                              }));
        return probe;
    };
    const std::optional<int> field = reads(shown, "field");
    EXPECT_TRUE(field == 0 || field == 3) << "the path field does not read " << shown;

    // Focus starts in the path field; Tab goes to the button, Space presses it.
    EXPECT_EQ(RunToEnd({"xdotool", "windowfocus", "--sync", std::to_string(*window)}, environment),
              0);
    EXPECT_EQ(RunToEnd({"xdotool", "key", "Tab", "space"}, environment), 0);

    // The message of a finished update carries the program's title (a path
    // that is not found gets "Error"), and it is the only one with that
    // title that ends the program once it is answered.
    const std::optional<xcb_window_t> message = WaitForWindowOf(server, patch, "Corvane 2000");
    EXPECT_TRUE(message) << "no message of a finished update";
    if (!message) {
        return Reading::Read;
    }
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage()) << "the file was not patched";
    const std::optional<int> said = reads(kCompleteMessage, "name");
    EXPECT_TRUE(said == 0 || said == 3)
        << "the message does not read \"" << kCompleteMessage << "\"";
    EXPECT_EQ(EntriesOf(program.parent_path()), std::vector<std::string>{"Corvane.exe"});

    server.SendDeleteWindow(*message);
    EXPECT_TRUE(WaitUntil("the program to end after its message was answered",
                          [&] { return !patch.IsRunning(); }));
    EXPECT_EQ(patch.ExitStatus(), 0);
    return field == 3 || said == 3 ? Reading::NoBindings : Reading::Read;
}

constexpr const char* kNoBindings = "the window's texts were not read: no AT-SPI bindings for "
                                    "Python (python3-gi, gir1.2-atspi-2.0)";

// The folder of drive C: that holds the program, and the path the field shows.
struct ProgramPlace {
    const char* name;
    const char* folder;
    std::string shown;
};

void PrintTo(const ProgramPlace& row, std::ostream* out) {
    *out << row.name;
}

class ProgramInPrefix : public ::testing::TestWithParam<ProgramPlace> {};

TEST_P(ProgramInPrefix, TheFieldShowsItAndTheUntouchedFieldUpdatesIt) {
    // A prefix as wineboot makes it, holding the program in one of its
    // Program Files folders.
    TempDir prefix;
    const fs::path program = prefix / "drive_c" / GetParam().folder / "Corvane/Corvane.exe";
    fs::create_directories(program.parent_path());
    fs::create_directories(prefix / "dosdevices");
    fs::create_symlink("../drive_c", prefix / "dosdevices/c:");
    fs::create_symlink("/", prefix / "dosdevices/z:");
    WriteFileBytes(program, MakeUnpatchedImage());

    XTestServer server;
    if (ExpectTheFieldShowsAndUpdates(server, {{"WINEPREFIX", prefix.path().string()}}, program,
                                      GetParam().shown) == Reading::NoBindings) {
        GTEST_SKIP() << kNoBindings;
    }
}

INSTANTIATE_TEST_SUITE_P(WinePrefix, ProgramInPrefix,
                         ::testing::Values(ProgramPlace{"ProgramFiles", "Program Files",
                                                        R"(C:\Program Files\Corvane\Corvane.exe)"},
                                           ProgramPlace{
                                               "ProgramFilesX86", "Program Files (x86)",
                                               R"(C:\Program Files (x86)\Corvane\Corvane.exe)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Windows under Wine, on a private X server and a Wine prefix of the build's
// own, made the first time it is needed. The tests share that prefix, and so
// never run at the same time (ctest: RESOURCE_LOCK).
class WineWindow : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(CORVANE_WINE_FIXTURE).empty()) {
            GTEST_SKIP() << "no Win32 fixture: Wine or the mingw-w64 compiler was not found";
        }
        fs::create_directories(home_);
        environment_ = {{"DISPLAY", server_.display()},
                        {"HOME", home_.string()},
                        {"WINEPREFIX", prefix_.string()},
                        // Wine's errors, kept with its standard error for a failing test.
                        {"WINEDEBUG", "fixme-all"},
                        {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"}};
        if (!fs::exists(prefix_ / "system.reg")) {
            MakePrefix();
        }
    }

    void TearDown() override {
        titledWindow_.reset();
        if (started_) {
            StopWine(environment_);
        }
    }

    // Ends every Wine process of the prefix and waits until its server has
    // gone: a Wine started before that would meet the server on its way
    // out, and end at once.
    static void StopWine(const ChildProcess::Environment& environment) {
        RunToEnd({CORVANE_WINESERVER, "-k"}, environment);
        RunToEnd({CORVANE_WINESERVER, "-w"}, environment);
    }

    // Boots a fresh prefix beside the shared one and puts it in its place
    // only once it is whole.
    void MakePrefix() {
        const fs::path fresh = prefix_.string() + ".new";
        fs::remove_all(fresh);
        ChildProcess::Environment environment = environment_;
        for (auto& [name, value] : environment) {
            if (name == "WINEPREFIX") {
                value = fresh.string();
            }
        }
        started_ = true;
        const std::optional<int> status =
            RunToEnd({CORVANE_WINE, "wineboot", "-i"}, environment, 180s);
        // Moved while its server still runs, the prefix would keep that
        // server: the server is found by the folder's inode, not its name.
        StopWine(environment);
        if (status != 0 || !fs::exists(fresh / "dosdevices")) {
            GTEST_SKIP() << "Wine cannot run here: wineboot -i did not make a prefix";
        }
        fs::remove_all(prefix_); // what an interrupted run may have left
        fs::rename(fresh, prefix_);
    }

    // Starts the fixture's window under Wine and waits until it is on the
    // X server.
    void ShowWineWindow(const std::string& title) {
        started_ = true;
        titledWindow_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{CORVANE_WINE, CORVANE_WINE_FIXTURE, title}, environment_);
        ASSERT_TRUE(WaitUntil(
            "a Wine window titled \"" + title + "\" on " + server_.display() + ", or Wine's end",
            [&] {
                return X11HasWindowTitled(server_.display().c_str(), title) ||
                       !titledWindow_->IsRunning();
            },
            120s));
        ASSERT_TRUE(X11HasWindowTitled(server_.display().c_str(), title))
            << "the Wine window did not come up";
    }

    ChildProcess::Environment PatchEnvironment() const {
        return {{"DISPLAY", server_.display()},
                {"QT_QPA_PLATFORM", "xcb"},
                {"XDG_RUNTIME_DIR", runtime_.dir.path().string()}};
    }

    const fs::path prefix_ = fs::path(CORVANE_WINE_TEST_FOLDER) / "prefix";
    const fs::path home_ = fs::path(CORVANE_WINE_TEST_FOLDER) / "home";
    XTestServer server_;
    RuntimeFolder runtime_;
    ChildProcess::Environment environment_;
    std::unique_ptr<ChildProcess> titledWindow_;
    bool started_ = false;
};

TEST_F(WineWindow, WithTheRunningTitleStopsTheLinuxProgram) {
    ASSERT_NO_FATAL_FAILURE(ShowWineWindow(kRunningTitle));

    ChildProcess patch({CORVANE_PROGRAM}, PatchEnvironment());
    const std::optional<xcb_window_t> refusal = WaitForWindowOf(server_, patch, kDesignedTitle);
    ASSERT_TRUE(refusal) << "no refusal";
    server_.SendDeleteWindow(*refusal);
    ASSERT_TRUE(WaitUntil("the program to end after its refusal was answered",
                          [&] { return !patch.IsRunning(); }));
    EXPECT_EQ(patch.ExitStatus(), RefusedExitStatus);
}

TEST_F(WineWindow, WithoutTheTrailingBlankLetsTheLinuxProgramRun) {
    ASSERT_NO_FATAL_FAILURE(ShowWineWindow(kDesignedTitle));

    ChildProcess patch({CORVANE_PROGRAM}, PatchEnvironment());
    EXPECT_TRUE(WaitForWindowOf(server_, patch, kRunningTitle))
        << "the program did not show its window";
    EXPECT_TRUE(patch.IsRunning());
}

TEST_F(WineWindow, ThePathFieldFindsTheProgramUnderProgramFilesX86OfABootedPrefix) {
    const fs::path x86 = prefix_ / "drive_c/Program Files (x86)";
    if (!fs::is_directory(x86)) {
        GTEST_SKIP() << "Wine made a 32-bit prefix: it has no \"Program Files (x86)\"";
    }
    const fs::path program = x86 / "Corvane/Corvane.exe";
    // The prefix is shared with the other tests, which expect no program in it.
    struct RemovedAtEnd {
        ~RemovedAtEnd() { fs::remove_all(folder); }
        fs::path folder;
    } removed{program.parent_path()};
    fs::create_directories(program.parent_path());
    WriteFileBytes(program, MakeUnpatchedImage());

    if (ExpectTheFieldShowsAndUpdates(server_, {{"WINEPREFIX", prefix_.string()}}, program,
                                      R"(C:\Program Files (x86)\Corvane\Corvane.exe)") ==
        Reading::NoBindings) {
        GTEST_SKIP() << kNoBindings;
    }
}

} // namespace
} // namespace corvane::test
