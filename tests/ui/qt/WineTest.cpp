// The Linux program beside Wine, on private X servers: the preset path found
// in a Wine prefix, and the start-up guard seeing a real Wine window.
#include "XTestServer.h"
#include "support/ProgramImages.h"
#include "support/TestFolder.h"
#include "ui/qt/StartupGuard.h"
#include "ui/qt/X11WindowList.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

const std::string kRunningTitle = "[_ Corvane 2000 _| ";
const std::string kDesignedTitle = "[_ Corvane 2000 _|";

// The one viewable window that process pid shows with the given title, once
// it shows it; none when the process ends first or the deadline passes.
std::optional<xcb_window_t> WaitForWindowOf(const XTestServer& server, ChildProcess& process,
                                            const std::string& title,
                                            std::chrono::milliseconds deadline = 30s) {
    std::optional<xcb_window_t> found;
    WaitUntil(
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
        deadline);
    return found;
}

// Runs a command to its end; its exit status, none when it did not end in time.
std::optional<int> RunToEnd(const std::vector<std::string>& argv,
                            const ChildProcess::Environment& environment,
                            std::chrono::milliseconds deadline = 30s) {
    ChildProcess process(argv, environment);
    if (!WaitUntil([&] { return !process.IsRunning(); }, deadline)) {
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
// exactly argv[2]. Exit status 0: it does; 1: not (yet); 3: no bindings.
const char* const kShowsTextProbe = R"(
import sys
try:
    import gi
    gi.require_version('Atspi', '2.0')
    from gi.repository import Atspi
except (ImportError, ValueError):
    sys.exit(3)
pid, wanted = int(sys.argv[1]), sys.argv[2]
def names(node, depth=0):
    if node is None or depth > 20:
        return
    yield node.get_name()
    for i in range(node.get_child_count()):
        yield from names(node.get_child_at_index(i), depth + 1)
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_process_id() == pid and wanted in names(app):
        sys.exit(0)
sys.exit(1)
)";

// A private runtime folder, so that no running copy of another test is seen
// through its local endpoint.
struct RuntimeFolder {
    RuntimeFolder() { fs::permissions(dir.path(), fs::perms::owner_all); }
    TempDir dir;
};

TEST(WinePrefix, ThePresetPathUpdatesTheProgramInThePrefix) {
    // A prefix as wineboot makes it, holding the program where the preset
    // path points.
    TempDir prefix;
    const fs::path program = prefix / "drive_c/Program Files/Corvane/Corvane.exe";
    fs::create_directories(program.parent_path());
    fs::create_directories(prefix / "dosdevices");
    fs::create_symlink("../drive_c", prefix / "dosdevices/c:");
    fs::create_symlink("/", prefix / "dosdevices/z:");
    WriteFileBytes(program, MakeUnpatchedImage());

    XTestServer server;
    RuntimeFolder runtime;
    SessionBus bus;
    const ChildProcess::Environment environment{{"DISPLAY", server.display()},
                                                {"QT_QPA_PLATFORM", "xcb"},
                                                {"XDG_RUNTIME_DIR", runtime.dir.path().string()},
                                                {"DBUS_SESSION_BUS_ADDRESS", bus.address()},
                                                {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"},
                                                {"WINEPREFIX", prefix.path().string()}};
    ChildProcess patch({CORVANE_PROGRAM}, environment);
    const std::optional<xcb_window_t> window = WaitForWindowOf(server, patch, kRunningTitle);
    ASSERT_TRUE(window) << "the window did not come up";

    // Focus starts in the path field; Tab goes to the button, Space presses it.
    ASSERT_EQ(RunToEnd({"xdotool", "windowfocus", "--sync", std::to_string(*window)}, environment),
              0);
    ASSERT_EQ(RunToEnd({"xdotool", "key", "Tab", "space"}, environment), 0);

    // The message of a finished update carries the program's title (a path
    // that is not found gets "Error"), and it is the only one with that
    // title that ends the program once it is answered.
    const std::optional<xcb_window_t> message = WaitForWindowOf(server, patch, "Corvane 2000");
    ASSERT_TRUE(message) << "no message of a finished update";
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage()) << "the file was not patched";
    // What the message says, as assistive technology reads it.
    std::optional<int> probe;
    EXPECT_TRUE(WaitUntil([&] {
        probe = RunToEnd({"/usr/bin/python3", "-c", kShowsTextProbe, std::to_string(patch.pid()),
                          "Update is complete!"},
                         environment);
        return probe == 0 || probe == 3;
    })) << "the message does not read \"Update is complete!\"";
    EXPECT_EQ(EntriesOf(program.parent_path()), std::vector<std::string>{"Corvane.exe"});

    server.SendDeleteWindow(*message);
    ASSERT_TRUE(WaitUntil([&] { return !patch.IsRunning(); })) << "the program runs on";
    EXPECT_EQ(patch.ExitStatus(), 0);
    if (probe == 3) {
        GTEST_SKIP() << "the message text was not read: no AT-SPI bindings for Python "
                        "(python3-gi, gir1.2-atspi-2.0)";
    }
}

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
                        {"WINEDEBUG", "-all"},
                        {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"}};
        if (!fs::exists(prefix_ / "system.reg")) {
            MakePrefix();
        }
    }

    void TearDown() override {
        titledWindow_.reset();
        if (started_) {
            RunToEnd({CORVANE_WINESERVER, "-k"}, environment_);
        }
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
        const std::optional<int> status = RunToEnd({"wineboot", "-i"}, environment, 180s);
        RunToEnd({CORVANE_WINESERVER, "-k"}, environment);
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
            std::vector<std::string>{"wine", CORVANE_WINE_FIXTURE, title}, environment_);
        ASSERT_TRUE(WaitUntil(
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
    ASSERT_TRUE(WaitUntil([&] { return !patch.IsRunning(); }))
        << "the program runs on after its refusal was answered";
    EXPECT_EQ(patch.ExitStatus(), RefusedExitStatus);
}

TEST_F(WineWindow, WithoutTheTrailingBlankLetsTheLinuxProgramRun) {
    ASSERT_NO_FATAL_FAILURE(ShowWineWindow(kDesignedTitle));

    ChildProcess patch({CORVANE_PROGRAM}, PatchEnvironment());
    EXPECT_TRUE(WaitForWindowOf(server_, patch, kRunningTitle))
        << "the program did not show its window";
    EXPECT_TRUE(patch.IsRunning());
}

} // namespace
} // namespace corvane::test
