// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The Windows program end to end, as a user meets it: started as its own
// process, found by its title, driven by messages and keys from this test,
// and judged by its windows, its message boxes, its exit status and the file;
// also as a screen reader reads it (MSAA) and as it is drawn on the screen.
#include "LabelColour.h"
#include "WindowDesign.h"
#include "support/ExpectedMessages.h"
#include "support/ProgramImages.h"
#include "support/TestFolder.h"
#include "support/WaitUntil.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <oleacc.h>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>
#include <windows.h>
#include <winternl.h>

using namespace corvane::test;
using ::testing::StartsWith;

namespace fs = std::filesystem;

namespace {

// The text the field is expected to hold when no program is installed in the prefix. The
// ProgramFiles row of InstalledProgram uses it too, because an install under C:\Program Files
// leads to the very same path.
const wchar_t* const kPresetPath = L"C:\\Program Files\\Corvane\\Corvane.exe";
// An upper bound for waits on another process, not a delay. Program::WaitForExit has the same 30
// seconds as a literal of its own in milliseconds, so a change here does not reach it.
constexpr auto kDeadline = std::chrono::seconds(30);

// Sends WM_GETTEXT instead of calling GetWindowText, which for a control of another process does
// not fetch the control's text. The system copies the text between the processes. A window that
// hangs costs at most about 5 seconds, and length starts at 0 so that a send that stores no result
// gives an empty text. The buffer limits the text to 1023 characters.
std::wstring TextOf(HWND window) {
    wchar_t text[1024] = {};
    DWORD_PTR length = 0;
    ::SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                          SMTO_ABORTIFHUNG, 5000, &length);
    return std::wstring(text, length);
}

// The buffer starts zeroed, so a window that has gone in the meantime yields an empty class name,
// which matches no class a caller asks for.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, std::size(name));
    return name;
}

// Converts unit by unit without a code page, so a character outside ASCII would come out changed.
// This also applies to the paths the tests pass through here for their failure messages.
std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end()); // the program's texts are ASCII
}

// The reverse of Narrow, with the same limit: a byte of 0x80 or above would not become the
// character it stands for.
std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

const std::wstring kWideRunningTitle = Wide(kRunningTitle);
const std::wstring kWideDesignedTitle = Wide(kDesignedTitle);

// The program, started from its .exe in a process of its own.
class Program {
public:
    // Turns the Unix path into the Windows path under which Wine shows it: drive Z: is the root of
    // the Unix file system, so "/build/a.exe" becomes "Z:\build\a.exe". The path must be absolute,
    // as "Z:" without a following backslash means the current folder of that drive.
    explicit Program(const char* unixPath = CORVANE_PROGRAM_EXE) {
        std::wstring exe = L"Z:";
        for (char c : std::string(unixPath)) {
            exe.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
        }
        // The quotes keep a path with spaces together as one argument. The command line is a
        // string of its own because CreateProcessW may write into that buffer, so it must not be a
        // constant.
        std::wstring commandLine = L"\"" + exe + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        // A failed start is kept as a state, not thrown. process_ then stays zeroed, so the handle
        // and the id mean something just when started() is true.
        started_ = ::CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                                    nullptr, nullptr, &startup, &process_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    // A test that stops at a failed assertion leaves its program running, and that copy would make
    // the next one refuse to start. So it is ended here, and the wait makes sure it has gone
    // before the destructor returns. Status 99 differs from the 0 and 1 that the tests expect of a
    // program that ends by itself.
    ~Program() {
        if (started_) {
            if (IsRunning()) {
                ::TerminateProcess(process_.hProcess, 99);
                ::WaitForSingleObject(process_.hProcess, 10000);
            }
            ::CloseHandle(process_.hThread);
            ::CloseHandle(process_.hProcess);
        }
    }

    bool started() const { return started_ != FALSE; }
    DWORD id() const { return process_.dwProcessId; }
    HANDLE handle() const { return process_.hProcess; }
    // A wait of zero milliseconds merely asks: a process handle is signalled once the process has
    // ended, so a timeout means it still runs.
    bool IsRunning() const { return ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

    // An empty result stands for a program that did not end within 30 seconds. It compares unequal
    // to any status, so a check such as EXPECT_EQ(WaitForExit(), 0u) fails by itself in that case.
    std::optional<DWORD> WaitForExit() const {
        if (::WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        return ExitCode();
    }

    // Meaningful once the process has ended; for a running one Windows gives STILL_ACTIVE (259) as
    // its status. Both callers in this class first make sure of the end.
    DWORD ExitCode() const {
        DWORD status = 0;
        ::GetExitCodeProcess(process_.hProcess, &status);
        return status;
    }

    // A visible top-level window of this process with exactly this title and class.
    HWND FindTopLevel(const std::wstring& title, const wchar_t* windowClass = nullptr) const {
        // The search lives on this stack frame and travels to the callback as an LPARAM. That is
        // sound because EnumWindows returns after its last callback. found stays null if no window
        // matches.
        Search search{id(), &title, windowClass, nullptr};
        ::EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    HWND WaitForWindow() const {
        HWND window = nullptr;
        // EXPECT_TRUE and not ASSERT_TRUE, because the ASSERT macros need a function that returns
        // void. After a timeout the caller gets null and has to stop the test itself. The
        // condition stores the window it finds, so no second search is needed.
        EXPECT_TRUE(WaitUntil(
            "a visible window of process " + std::to_string(id()) + " titled \"" + kRunningTitle +
                "\"",
            [&] { return (window = FindTopLevel(kWideRunningTitle)) != nullptr; }, kDeadline));
        return window;
    }

    // A message box of this process: a dialog with this title.
    HWND WaitForMessageBox(const std::wstring& title) const {
        HWND box = nullptr;
        // The end of the process also ends the wait, so a program that crashes or quits is
        // reported at once and not after the full deadline.
        EXPECT_TRUE(WaitUntil(
            "a message box of process " + std::to_string(id()) + " titled \"" + Narrow(title) +
                "\", or the process's end",
            [&] { return (box = FindTopLevel(title, L"#32770")) != nullptr || !IsRunning(); },
            kDeadline));
        // WaitUntil has succeeded in this case, as the end of the process satisfied its condition,
        // so the failure is added here, with the exit status as a hint at the cause. A timeout
        // with the program still running has been reported above.
        if (box == nullptr && !IsRunning()) {
            ADD_FAILURE() << "process " << id() << " ended with status " << ExitCode()
                          << " before it showed a message box titled \"" << Narrow(title) << "\"";
        }
        return box;
    }

private:
    // What MatchWindow looks for and, in found, what it gives back. A null windowClass accepts any
    // class.
    struct Search {
        DWORD process;
        const std::wstring* title;
        const wchar_t* windowClass;
        HWND found;
    };
    // EnumWindows' callback, in the calling convention of Windows (which a
    // lambda does not have on 32-bit Windows).
    static BOOL CALLBACK MatchWindow(HWND window, LPARAM parameter) {
        auto& s = *reinterpret_cast<Search*>(parameter);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        // The order of the conditions matters. TextOf sends a message and may wait seconds for a
        // hung window, so the owner is compared first and windows of other processes are not asked
        // for their text.
        if (owner == s.process && ::IsWindowVisible(window) && TextOf(window) == *s.title &&
            (s.windowClass == nullptr || ClassOf(window) == s.windowClass)) {
            s.found = window;
            // FALSE ends the enumeration, so the first match is the one that counts.
            return FALSE;
        }
        return TRUE;
    }

    PROCESS_INFORMATION process_{};
    BOOL started_ = FALSE;
};

// The text of a message box: its static control that holds text.
std::wstring MessageOf(HWND box) {
    std::wstring message;
    // A message box with an icon has a second Static control for it, without text, so the text
    // cannot simply be read from the first one. Passing the last child as the starting point makes
    // FindWindowExW go on with the next sibling. A box without any text gives an empty string,
    // which fails the caller's comparison.
    for (HWND child = ::FindWindowExW(box, nullptr, L"Static", nullptr); child != nullptr;
         child = ::FindWindowExW(box, child, L"Static", nullptr)) {
        if (const std::wstring text = TextOf(child); !text.empty()) {
            message = text;
        }
    }
    return message;
}

// The click is posted, so this returns before the box has closed. A caller that needs the box gone
// must wait for that, or for the end of the process.
void PressOk(HWND box) {
    ::PostMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
}

// Handles into the window of another process, looked up once and not owned. Of finds the field by
// class alone, since its text varies, and the button and the notice by their texts. FindWindowExW
// also finds hidden controls, so the notice is found before it shows. A control that is not found
// is null; ProgramWindow::SetUp asserts on that.
struct MainWindow {
    HWND window;
    HWND field;
    HWND button;
    HWND waitNotice;

    static MainWindow Of(HWND window) {
        return {window, ::FindWindowExW(window, nullptr, L"Edit", nullptr),
                ::FindWindowExW(window, nullptr, L"Button", L"Perform Update"),
                ::FindWindowExW(window, nullptr, L"Static", L"Please Wait...")};
    }

    // Sent and not posted, so the field holds the path by the time this returns and a following
    // Click works on it.
    void TypePath(const std::wstring& path) const {
        ::SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    }
    // Posted, because a sent click would return after the program has handled it, and the update
    // can show a message box that this same test has to dismiss. A message posted to the same
    // thread afterwards queues up behind the click, which the tests of closing during an update
    // need.
    void Click() const { ::PostMessageW(button, BM_CLICK, 0, 0); }

    // GetFocus knows the focus of the calling thread alone, so the thread that owns the window is
    // asked through GetGUIThreadInfo. If that call fails, the zeroed structure gives null.
    HWND Focus() const {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        ::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info);
        return info.hwndFocus;
    }
    // The window answers: its thread runs its message loop.
    bool Responds() const {
        // WM_NULL has no effect in the receiver; what counts is that it comes back. Zero means
        // that the window hung or did not answer within 5 seconds.
        DWORD_PTR ignored = 0;
        return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored) != 0;
    }
};

// The program that ProgramWindow drives: the build's, or a copy of it that
// CORVANE_TEST_PROGRAM_EXE names (the release's program, signed).
const char* ProgramUnderTest() {
    // The static with its lambda makes the choice once per test process, so the line about the
    // copy is printed once and not for each test. A variable that is set but empty counts as not
    // set. The value goes to Program's constructor and must therefore be an absolute Unix path.
    static const char* const program = [] {
        const char* const copy = std::getenv("CORVANE_TEST_PROGRAM_EXE");
        if (copy == nullptr || *copy == '\0') {
            return CORVANE_PROGRAM_EXE;
        }
        std::printf("driving %s (CORVANE_TEST_PROGRAM_EXE)\n", copy);
        return copy;
    }();
    return program;
}

// GoogleTest makes a new fixture for each test, so each test starts a program of its own. The
// process starts while the fixture is constructed; SetUp then waits for its window and looks up
// the controls. A derived fixture that overrides SetUp has to call this one first.
class ProgramWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(program_.started()) << "cannot start " << ProgramUnderTest();
        const HWND window = program_.WaitForWindow();
        ASSERT_NE(window, nullptr) << "the window did not come up";
        main_ = MainWindow::Of(window);
        ASSERT_NE(main_.field, nullptr);
        ASSERT_NE(main_.button, nullptr);
        ASSERT_NE(main_.waitNotice, nullptr);
    }

    // Dismisses the box titled title, after checking its message.
    void ExpectMessage(const std::wstring& title, const std::string& message) {
        // A failed ASSERT leaves this function, not the test that called it.
        const HWND box = program_.WaitForMessageBox(title);
        ASSERT_NE(box, nullptr) << "no message box titled " << Narrow(title);
        EXPECT_EQ(Narrow(MessageOf(box)), message);
        PressOk(box);
        // Waiting until the box is gone keeps a later search from finding it again.
        // WaitsForAnotherPathWhenThePathIsInvalid needs this, since it expects three boxes with
        // the same title one after the other.
        ASSERT_TRUE(WaitUntil(
            "the message box to close after OK", [&] { return !::IsWindow(box); }, kDeadline));
    }

    Program program_{ProgramUnderTest()};
    MainWindow main_{};
    TempDir dir_;
};

TEST_F(ProgramWindow, OpensAsDesigned) {
    EXPECT_EQ(TextOf(main_.window), kWideRunningTitle);
    RECT client{};
    ::GetClientRect(main_.window, &client);
    // Pixels as literals, so they hold at the scale the tests normally run at. ProgramAtDpi
    // computes the size for other scales from the design.
    EXPECT_EQ(client.right - client.left, 447);
    EXPECT_EQ(client.bottom - client.top, 182);
    EXPECT_EQ(TextOf(main_.field), kPresetPath);
    // The window can be seen before the focus has reached the field, so the focus is waited for
    // and not read once.
    EXPECT_TRUE(WaitUntil(
        "the focus in the path field", [&] { return main_.Focus() == main_.field; }, kDeadline));
    EXPECT_FALSE(::IsWindowVisible(main_.waitNotice));
    const LONG style = ::GetWindowLongW(main_.window, GWL_STYLE);
    EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0) << "the window can be resized";

    ::PostMessageW(main_.window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program_.WaitForExit(), 0u);
}

TEST_F(ProgramWindow, UpdatesTheFileAndEnds) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path target = dir.program();

    main_.TypePath(target.wstring());
    main_.Click();
    ExpectMessage(Wide(kProgramTitle), kCompleteMessage);

    EXPECT_EQ(program_.WaitForExit(), 0u);
    // Compared inside EXPECT_TRUE, so a difference does not print two whole program images into
    // the log, as EXPECT_EQ would.
    EXPECT_TRUE(ReadFileBytes(target) == MakePatchedImage());
    // The program must be the one entry in its folder: a temporary file or a copy left behind by
    // the update would fail here.
    EXPECT_THAT(EntriesOf(dir.path()), ::testing::ElementsAre("Corvane.exe"));
}

TEST_F(ProgramWindow, WaitsWhenATextIsMissingAndWritesNothing) {
    // An image that is already patched no longer holds the texts that the update looks for, which
    // is what brings up the message of a missing text.
    const ProgramFolder dir(MakePatchedImage());
    const fs::path target = dir.program();

    main_.TypePath(target.wstring());
    main_.Click();
    ExpectMessage(Wide(kProgramTitle), kTextMissingMessage);

    EXPECT_TRUE(program_.IsRunning());
    EXPECT_TRUE(main_.Responds());
    EXPECT_FALSE(::IsWindowVisible(main_.waitNotice));
    EXPECT_EQ(TextOf(main_.field), target.wstring()) << "the path is kept as typed";
    EXPECT_TRUE(ReadFileBytes(target) == MakePatchedImage());
}

TEST_F(ProgramWindow, WaitsForAnotherPathWhenThePathIsInvalid) {
    // Three ways to name no usable file: one that does not exist, a folder, and the null device of
    // Windows. They are typed into the same running program, so each round also shows that it
    // accepts another path after the last refusal.
    const std::wstring paths[] = {(dir_ / "missing.exe").wstring(), dir_.path().wstring(), L"NUL"};
    for (const std::wstring& path : paths) {
        SCOPED_TRACE(Narrow(path));
        main_.TypePath(path);
        main_.Click();
        ExpectMessage(Wide(kErrorTitle), kInvalidPathMessage);
        EXPECT_TRUE(program_.IsRunning());
        EXPECT_FALSE(::IsWindowVisible(main_.waitNotice));
    }
}

// Another program that reads the file and lets others only read it: the
// update may read it too, but a file open anywhere cannot be replaced.
HANDLE HoldForReading(const fs::path& file) {
    // With FILE_SHARE_READ alone, others can open the file for reading, while opening it for
    // writing or deletion fails until the handle is closed. The handle belongs to the caller, and
    // a failure gives INVALID_HANDLE_VALUE, not null.
    return ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
}

TEST_F(ProgramWindow, AFailureIsReportedAndEndsTheProgramWithStatusOne) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path target = dir.program();
    const HANDLE held = HoldForReading(target);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);

    main_.TypePath(target.wstring());
    main_.Click();
    const HWND box = program_.WaitForMessageBox(Wide(kErrorTitle));
    ASSERT_NE(box, nullptr);
    const std::string message = Narrow(MessageOf(box));
    // The message is checked in three pieces, its start, the quoted path and its end, because the
    // wording between them depends on the step that failed and on the system's reason.
    EXPECT_THAT(message, StartsWith("Could not "));
    EXPECT_THAT(message, ::testing::HasSubstr("\"" + target.string() + "\": "));
    EXPECT_THAT(message, ::testing::EndsWith("The file has not been changed."));
    PressOk(box);

    // The hold on the file lasts until the program has ended, so no part of the update finds the
    // file free.
    EXPECT_EQ(program_.WaitForExit(), 1u);
    ::CloseHandle(held);
    EXPECT_TRUE(ReadFileBytes(target) == MakeUnpatchedImage());
    EXPECT_THAT(EntriesOf(dir.path()), ::testing::ElementsAre("Corvane.exe"));
}

// Puts an unpatched program where its installer would, under a Program
// Files folder, and gives its path.
fs::path InstallProgramIn(const fs::path& programFiles) {
    const fs::path program = programFiles / L"Corvane" / L"Corvane.exe";
    fs::create_directories(program.parent_path());
    WriteFileBytes(program, MakeUnpatchedImage());
    return program;
}

// The program installed in a Program Files folder of the prefix before the
// patch starts, and the path the field must show for it.
struct Installed {
    const char* name;
    const wchar_t* programFiles;
    const wchar_t* shown;
};

// GoogleTest finds this overload through the type of its argument and uses it to print the
// parameter of a failed test; without it the row would appear as raw bytes. The other PrintTo
// functions below do the same for their rows.
void PrintTo(const Installed& row, std::ostream* out) {
    *out << row.name;
}

class InstalledProgram : public ::testing::TestWithParam<Installed> {
protected:
    // The prefix is shared: the other tests expect no program in it.
    void TearDown() override {
        // The overload with an error code keeps a failed removal from throwing out of TearDown.
        // The Program of the test body has been destroyed by now, so no patch still works in this
        // folder.
        std::error_code ignored;
        fs::remove_all(fs::path(GetParam().programFiles) / L"Corvane", ignored);
    }
};

TEST_P(InstalledProgram, IsShownInTheFieldAndTheUntouchedFieldUpdatesIt) {
    const fs::path folder = GetParam().programFiles;
    if (!fs::is_directory(folder)) {
        GTEST_SKIP() << "the prefix has no folder " << folder.string() << " (a 32-bit prefix)";
    }
    const fs::path program = InstallProgramIn(folder);

    // Started here and not by the ProgramWindow fixture, which would start it before the test body
    // could install anything: the field shows what the patch finds at its start.
    Program patch;
    ASSERT_TRUE(patch.started()) << "cannot start " << CORVANE_PROGRAM_EXE;
    const HWND window = patch.WaitForWindow();
    ASSERT_NE(window, nullptr) << "the window did not come up";
    const MainWindow main = MainWindow::Of(window);
    EXPECT_EQ(TextOf(main.field), GetParam().shown);

    // No path is typed first, so the update works on the path the field came up with.
    main.Click();
    const HWND box = patch.WaitForMessageBox(Wide(kProgramTitle));
    ASSERT_NE(box, nullptr) << "no message of a finished update";
    EXPECT_EQ(Narrow(MessageOf(box)), kCompleteMessage);
    PressOk(box);
    EXPECT_EQ(patch.WaitForExit(), 0u);
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage()) << "the file was not patched";
    EXPECT_THAT(EntriesOf(program.parent_path()), ::testing::ElementsAre("Corvane.exe"));
}

INSTANTIATE_TEST_SUITE_P(
    , InstalledProgram,
    ::testing::Values(Installed{"ProgramFilesX86", L"C:\\Program Files (x86)",
                                L"C:\\Program Files (x86)\\Corvane\\Corvane.exe"},
                      Installed{"ProgramFiles", L"C:\\Program Files", kPresetPath}),
    [](const auto& info) { return std::string(info.param.name); });

// A value of a registry key set while this object lives, then put back.
class ScopedRegistryText {
public:
    // Opens a key that must exist already, remembers the value and its type, and then writes the
    // new one. If the key cannot be opened or the old value cannot be read, nothing is changed,
    // key_ is null and set() is false. The name is kept as a pointer, so it must outlive this
    // object; a literal does.
    ScopedRegistryText(HKEY root, const wchar_t* key, const wchar_t* name,
                       const std::wstring& value)
        : name_(name) {
        if (::RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_) !=
            ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        wchar_t previous[MAX_PATH] = {};
        // A size in bytes, as the registry counts. A value longer than the 260 characters of the
        // buffer gives ERROR_MORE_DATA and so takes the branch that leaves the registry alone.
        DWORD size = sizeof previous;
        DWORD type = 0;
        const LSTATUS found = ::RegQueryValueExW(key_, name, nullptr, &type,
                                                 reinterpret_cast<BYTE*>(previous), &size);
        if (found == ERROR_SUCCESS) {
            // The size includes the terminator if one was stored, and previous_ keeps it as part
            // of its text. "C:\X" with its terminator is 10 bytes, thus 5 units, and the
            // destructor writes the same 10 bytes back. Adding a terminator there would make the
            // value grow.
            previous_ = std::wstring(previous, size / sizeof(wchar_t));
            type_ = type;
        } else if (found != ERROR_FILE_NOT_FOUND) {
            // A value that could not be read could not be put back.
            ::RegCloseKey(key_);
            key_ = nullptr;
            return;
        }
        // The new text does not count its terminator in size(), so one is added here, unlike in
        // the destructor.
        set_ = ::RegSetValueExW(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) ==
               ERROR_SUCCESS;
    }
    ScopedRegistryText(const ScopedRegistryText&) = delete;
    ScopedRegistryText& operator=(const ScopedRegistryText&) = delete;
    ~ScopedRegistryText() {
        if (key_ == nullptr) {
            return;
        }
        // An old value is written back with its old type, for instance REG_EXPAND_SZ. Where there
        // was none, the value is deleted, because an empty one would not be the same as none.
        if (previous_) {
            ::RegSetValueExW(key_, name_, 0, type_,
                             reinterpret_cast<const BYTE*>(previous_->data()),
                             static_cast<DWORD>(previous_->size() * sizeof(wchar_t)));
        } else {
            ::RegDeleteValueW(key_, name_);
        }
        ::RegCloseKey(key_);
    }
    bool set() const { return set_; }

private:
    HKEY key_ = nullptr;
    const wchar_t* name_;
    std::optional<std::wstring> previous_;
    DWORD type_ = REG_SZ;
    bool set_ = false;
};

TEST(InstalledElsewhere, TheFieldShowsTheProgramInTheFolderWindowsNames) {
    // Windows installed on another drive: its Program Files folders are not
    // the literal ones, and the field finds the program where Windows says.
    TempDir programFiles;
    // The order of the declarations is part of the test. The value has to be set before the patch
    // starts, and the objects go in reverse: first the program ends, then the registry gets its
    // old value, and last the folder it pointed to goes.
    const ScopedRegistryText folder(HKEY_LOCAL_MACHINE,
                                    L"Software\\Microsoft\\Windows\\CurrentVersion",
                                    L"ProgramFilesDir (x86)", programFiles.path().wstring());
    ASSERT_TRUE(folder.set());
    const fs::path program = InstallProgramIn(programFiles.path());

    Program patch;
    ASSERT_TRUE(patch.started()) << "cannot start " << CORVANE_PROGRAM_EXE;
    const HWND window = patch.WaitForWindow();
    ASSERT_NE(window, nullptr) << "the window did not come up";
    EXPECT_EQ(TextOf(MainWindow::Of(window).field), program.wstring());

    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(patch.WaitForExit(), 0u);
}

// Keys as the keyboard sends them, to the window that has the focus.
void PressKeys(std::initializer_list<std::pair<WORD, bool>> keys) {
    // The keys go out in one SendInput call, so that no other input comes between them. They reach
    // whatever window is in the foreground, so a test must first bring its window there. Each key
    // pressed needs its release in the same list, or it stays down for the tests that follow.
    std::vector<INPUT> inputs;
    for (const auto& [key, down] : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

void Press(WORD key) {
    PressKeys({{key, true}, {key, false}});
}

// As in a dialog, the path is selected at start: the first key typed replaces it.
TEST_F(ProgramWindow, TheFirstKeyTypedReplacesThePath) {
    // The starting values are ones that no selection gives, so a message that is not answered
    // fails the checks below and does not pass for a selection from 0.
    DWORD start = 1;
    DWORD end = 0;
    ::SendMessageW(main_.field, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                   reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, TextOf(main_.field).size()) << "the whole path is selected";

    ::SetForegroundWindow(main_.window);
    // SendInput addresses no window. Typing before both conditions hold would send the key to
    // another window or another control.
    ASSERT_TRUE(WaitUntil(
        "the window in the foreground with the focus in its path field",
        [&] { return ::GetForegroundWindow() == main_.window && main_.Focus() == main_.field; },
        kDeadline));
    // The key X without Shift types a small x. A selection that had been lost would leave the old
    // path in the field along with it, and the comparison with "x" alone would fail.
    PressKeys({{'X', true}, {'X', false}});
    EXPECT_TRUE(WaitUntil(
        "the path field to read \"x\"", [&] { return TextOf(main_.field) == L"x"; }, kDeadline))
        << "it reads \"" << Narrow(TextOf(main_.field)) << "\"";
}

class ProgramKeyboard : public ProgramWindow {
protected:
    void SetUp() override {
        ProgramWindow::SetUp();
        // An ASSERT that fails in the base's SetUp returns from that function alone. Without this
        // check the code below would go on with a window that was not found.
        if (HasFatalFailure()) {
            return;
        }
        target_ = dir_ / "Corvane.exe";
        WriteFileBytes(target_, MakeUnpatchedImage());
        main_.TypePath(target_.wstring());
        ::SetForegroundWindow(main_.window);
        ASSERT_TRUE(WaitUntil(
            "the window in the foreground with the focus in its path field",
            [&] { return ::GetForegroundWindow() == main_.window && main_.Focus() == main_.field; },
            kDeadline));
    }

    fs::path target_;
};

TEST_F(ProgramKeyboard, TabMovesBetweenTheFieldAndTheButtonAndEnterInTheFieldDoesNothing) {
    Press(VK_RETURN);
    Press(VK_TAB);
    // The keys come in order: when the Tab has moved the focus, Enter was handled.
    ASSERT_TRUE(WaitUntil(
        "the focus on the button after Tab", [&] { return main_.Focus() == main_.button; },
        kDeadline));
    EXPECT_EQ(program_.FindTopLevel(Wide(kProgramTitle), L"#32770"), nullptr);
    EXPECT_TRUE(ReadFileBytes(target_) == MakeUnpatchedImage()) << "Enter in the field updated";

    Press(VK_TAB);
    ASSERT_TRUE(WaitUntil(
        "the focus in the path field after Tab from the button",
        [&] { return main_.Focus() == main_.field; }, kDeadline));
    // With two stops, Tab and Shift+Tab lead to the same control, so the backward direction is
    // tried from both of them. Shift goes down before Tab and comes up after it, all in one list.
    PressKeys({{VK_SHIFT, true}, {VK_TAB, true}, {VK_TAB, false}, {VK_SHIFT, false}});
    ASSERT_TRUE(WaitUntil(
        "the focus on the button after Shift+Tab", [&] { return main_.Focus() == main_.button; },
        kDeadline));
    PressKeys({{VK_SHIFT, true}, {VK_TAB, true}, {VK_TAB, false}, {VK_SHIFT, false}});
    ASSERT_TRUE(WaitUntil(
        "the focus back in the path field after Shift+Tab",
        [&] { return main_.Focus() == main_.field; }, kDeadline));
}

// ProgramKeyboard already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring a second Test base with it.
class ProgramKeyOnButton : public ProgramKeyboard, public ::testing::WithParamInterface<WORD> {};

TEST_P(ProgramKeyOnButton, PressesTheFocusedButton) {
    Press(VK_TAB);
    ASSERT_TRUE(WaitUntil(
        "the focus on the button after Tab", [&] { return main_.Focus() == main_.button; },
        kDeadline));
    Press(GetParam());
    ExpectMessage(Wide(kProgramTitle), kCompleteMessage);
    EXPECT_EQ(program_.WaitForExit(), 0u);
    EXPECT_TRUE(ReadFileBytes(target_) == MakePatchedImage());
}

INSTANTIATE_TEST_SUITE_P(Keys, ProgramKeyOnButton,
                         ::testing::Values(static_cast<WORD>(VK_RETURN),
                                           static_cast<WORD>(VK_SPACE)),
                         [](const ::testing::TestParamInfo<WORD>& info) {
                             return info.param == VK_RETURN ? "Enter" : "Space";
                         });

// The DPI that Wine gives programs started while this object lives.
class SystemDpi {
public:
    // Has to be constructed before the program it is meant for, and to outlive it: declared first
    // in a test, it puts the setting back after the program has ended.
    explicit SystemDpi(DWORD dpi) {
        ::RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0,
                          KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr);
        DWORD size = sizeof previous_;
        // Whether a value was there is kept apart from its number, because the two cases are
        // undone differently: one by writing the number back, the other by deleting the value.
        hadValue_ = ::RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(&previous_), &size) == ERROR_SUCCESS;
        set_ = ::RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&dpi), sizeof dpi) == ERROR_SUCCESS;
    }
    SystemDpi(const SystemDpi&) = delete;
    SystemDpi& operator=(const SystemDpi&) = delete;
    ~SystemDpi() {
        if (hadValue_) {
            ::RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&previous_), sizeof previous_);
        } else {
            ::RegDeleteValueW(key_, L"LogPixels");
        }
        ::RegCloseKey(key_);
    }
    bool set() const { return set_; }

private:
    HKEY key_ = nullptr;
    DWORD previous_ = 0;
    bool hadValue_ = false;
    bool set_ = false;
};

// A twip is 1/1440 inch, so pixels are twips times dpi divided by 1440. MulDiv rounds to the
// nearest pixel: 6705 twips are 447 pixels at 96 DPI, and at 144 DPI 670.5, which becomes 671
// where an integer division would give 670.
int Scaled(int twips, int dpi) {
    return ::MulDiv(twips, dpi, 1440);
}

// The size of text in a control's font: the same font, made here at dpi.
SIZE TextSize(const corvane::design::ControlDesign& control, int dpi) {
    LOGFONTW logical{};
    // A control without a font family in the design is measured in the system's message font for
    // this DPI.
    if (control.font.family.empty()) {
        // Wine has the call; the headers, set to Windows 7, do not declare it.
        using SystemParametersInfoForDpiCall = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
        const auto systemParametersInfoForDpi =
            reinterpret_cast<SystemParametersInfoForDpiCall>(reinterpret_cast<void (*)()>(
                ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        // The function returns a value, so it cannot stop the test with an ASSERT. It records the
        // failure and goes on measuring with a zeroed font; the result no longer matters then.
        if (systemParametersInfoForDpi == nullptr ||
            !systemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                        static_cast<UINT>(dpi))) {
            ADD_FAILURE() << "no message font for " << dpi << " DPI";
        }
        logical = metrics.lfMessageFont;
    } else {
        // A negative height asks for the height of the characters, a positive one for that of the
        // whole cell. A point is 1/72 inch, so 8 points at 96 DPI are 10.67 pixels, rounded to
        // -11, and at 144 DPI exactly -16.
        logical.lfHeight = -static_cast<LONG>(std::lround(control.font.points * dpi / 72.0));
        logical.lfWeight = control.font.bold ? FW_BOLD : FW_NORMAL;
        logical.lfCharSet = DEFAULT_CHARSET;
        const std::string family(control.font.family);
        // Stops one short of LF_FACESIZE, so the zero that the structure was initialised with
        // stays behind the name as its terminator.
        for (std::size_t i = 0; i < family.size() && i + 1 < LF_FACESIZE; ++i) {
            logical.lfFaceName[i] = static_cast<wchar_t>(family[i]);
        }
    }
    const HFONT font = ::CreateFontIndirectW(&logical);
    const HDC dc = ::CreateCompatibleDC(nullptr);
    // The font that was selected before is kept, because a font must not be deleted while a device
    // context still has it selected.
    const HGDIOBJ old = ::SelectObject(dc, font);
    const std::wstring text(control.text.begin(), control.text.end());
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    ::DeleteObject(font);
    return size;
}

// The program as built, which finds the calls newer than Windows 7 that Wine
// has, and a copy that finds none of them and takes every fallback, as on
// Windows 7: both must give the same window.
struct LayoutCase {
    int dpi;
    const char* program;
    const char* name;
};

void PrintTo(const LayoutCase& layout, std::ostream* out) {
    *out << layout.name << " at " << layout.dpi << " DPI";
}

class ProgramAtDpi : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ProgramAtDpi, ScalesEveryPlaceAndCutsNoTextOff) {
    const int dpi = GetParam().dpi;
    // Declared before the program, which takes its scale when it starts, and therefore put back
    // after the program has ended.
    SystemDpi systemDpi(static_cast<DWORD>(dpi));
    ASSERT_TRUE(systemDpi.set());
    Program program(GetParam().program);
    ASSERT_TRUE(program.started()) << "cannot start " << GetParam().program;
    const HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);

    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, Scaled(corvane::design::kClientWidthTwips, dpi));
    EXPECT_EQ(client.bottom, Scaled(corvane::design::kClientHeightTwips, dpi));
    // The controls in the order of the design, which is their order as children.
    HWND child = ::GetWindow(window, GW_CHILD);
    // The loop walks the design and the child windows side by side. A window with fewer controls
    // than the design stops the test at a null child, and a change of order shows up as wrong
    // places.
    for (const corvane::design::ControlDesign& control : corvane::design::kControls) {
        SCOPED_TRACE(std::string(control.name));
        ASSERT_NE(child, nullptr);
        RECT place{};
        ::GetWindowRect(child, &place);
        ::MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        EXPECT_EQ(place.left, Scaled(control.left, dpi));
        EXPECT_EQ(place.top, Scaled(control.top, dpi));
        // The width is scaled by itself and not taken from the scaled edges, which can differ by a
        // pixel. At 96 DPI, 20 twips from the left are 1 pixel and a width of 20 twips is 1 pixel,
        // while the right edge at 40 twips is 3, which would make the width 2.
        EXPECT_EQ(place.right - place.left, Scaled(control.width, dpi));
        EXPECT_EQ(place.bottom - place.top, Scaled(control.height, dpi));
        RECT inside{};
        ::GetClientRect(child, &inside);
        // The client width leaves out the border of a control such as the field, so the text is
        // compared with the room it really has.
        EXPECT_LE(TextSize(control, dpi).cx, inside.right) << "the text is cut off";
        child = ::GetWindow(child, GW_HWNDNEXT);
    }
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0u);
}

constexpr const char* kAsBuilt = CORVANE_PROGRAM_EXE;
constexpr const char* kWithoutNewerCalls = CORVANE_PROGRAM_WITHOUT_NEWER_CALLS_EXE;

INSTANTIATE_TEST_SUITE_P(Scales, ProgramAtDpi,
                         ::testing::Values(LayoutCase{96, kAsBuilt, "AsBuilt"},
                                           LayoutCase{144, kAsBuilt, "AsBuilt"},
                                           LayoutCase{192, kAsBuilt, "AsBuilt"},
                                           LayoutCase{96, kWithoutNewerCalls, "AsOnWindows7"},
                                           LayoutCase{144, kWithoutNewerCalls, "AsOnWindows7"},
                                           LayoutCase{192, kWithoutNewerCalls, "AsOnWindows7"}),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) {
                             // The scale is part of the name because each program appears with
                             // three scales and GoogleTest demands unique names. 144 * 100 / 96 is
                             // 150, which gives "AsBuilt150Percent".
                             return std::string(info.param.name) +
                                    std::to_string(info.param.dpi * 100 / 96) + "Percent";
                         });

// The Windows version that Wine reports to the programs of one file name
// started while this object lives (Wine's per-program setting).
class ReportedWindowsVersion {
public:
    // Wine matches the setting by file name alone, so exeName must be the name of the .exe that
    // the test starts. A name that does not match has no effect on the program, which the check
    // with VersionSeenBy brings to light.
    ReportedWindowsVersion(const std::wstring& exeName, const std::wstring& version) {
        const std::wstring key = L"Software\\Wine\\AppDefaults\\" + exeName;
        // The value is written just when the key could be opened or created, and set_ needs both
        // steps to succeed.
        set_ = ::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                                 nullptr, &key_, nullptr) == ERROR_SUCCESS &&
               ::RegSetValueExW(
                   key_, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ReportedWindowsVersion(const ReportedWindowsVersion&) = delete;
    ReportedWindowsVersion& operator=(const ReportedWindowsVersion&) = delete;
    // Deletes the value and leaves the key for this file name in place. key_ is null if the key
    // could not be opened, and then there is nothing to undo.
    ~ReportedWindowsVersion() {
        if (key_ != nullptr) {
            ::RegDeleteValueW(key_, L"Version");
            ::RegCloseKey(key_);
        }
    }
    bool set() const { return set_; }

private:
    HKEY key_ = nullptr;
    bool set_ = false;
};

// The Windows version a process was given at its start, as its own
// GetVersionEx reads it: the OSMajorVersion and OSMinorVersion of its PEB.
std::optional<std::pair<ULONG, ULONG>> VersionSeenBy(HANDLE process) {
    // Asks for the address of the process's PEB and reads the version out of the memory of that
    // process. If either step fails, the result is empty and so unequal to any version a test
    // expects.
    PROCESS_BASIC_INFORMATION basic{};
    if (::NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic,
                                    nullptr) != 0) {
        return std::nullopt;
    }
    // The offset follows the pointer size of this test program, as the layout of the PEB differs
    // between 32 and 64 bits. Test and program must therefore be built for the same width. The two
    // numbers lie next to each other, major before minor, so one read fetches both.
    constexpr std::size_t kOsVersionOffset = sizeof(void*) == 8 ? 0x118 : 0xA4;
    ULONG version[2] = {};
    if (!::ReadProcessMemory(process,
                             reinterpret_cast<const BYTE*>(basic.PebBaseAddress) + kOsVersionOffset,
                             version, sizeof version, nullptr)) {
        return std::nullopt;
    }
    return std::make_pair(version[0], version[1]);
}

struct Windows7Case {
    const char* program;
    // Must be the file name at the end of program, since Wine applies the version by that name.
    const wchar_t* exeName;
    const char* name;
};

void PrintTo(const Windows7Case& windows7, std::ostream* out) {
    *out << windows7.name;
}

class ProgramUnderWindows7 : public ::testing::TestWithParam<Windows7Case> {};

// With Wine reporting Windows 7 to it, the program opens as designed and
// updates a file; the copy that finds none of the newer calls does so too.
TEST_P(ProgramUnderWindows7, OpensAsDesignedAndUpdatesAFile) {
    ReportedWindowsVersion windows7(GetParam().exeName, L"win7");
    ASSERT_TRUE(windows7.set());
    Program program(GetParam().program);
    ASSERT_TRUE(program.started()) << "cannot start " << GetParam().program;
    const HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr) << "the window did not come up";
    // Windows 7 is version 6.1. Without this check the test would also pass if the setting had not
    // reached the program at all.
    EXPECT_EQ(VersionSeenBy(program.handle()), std::make_pair(ULONG{6}, ULONG{1}))
        << "Wine did not report Windows 7 to the program";

    RECT client{};
    ::GetClientRect(window, &client);
    EXPECT_EQ(client.right, 447);
    EXPECT_EQ(client.bottom, 182);

    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path target = dir.program();
    const MainWindow main = MainWindow::Of(window);
    main.TypePath(target.wstring());
    main.Click();
    const HWND box = program.WaitForMessageBox(Wide(kProgramTitle));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Narrow(MessageOf(box)), kCompleteMessage);
    PressOk(box);
    EXPECT_EQ(program.WaitForExit(), 0u);
    EXPECT_TRUE(ReadFileBytes(target) == MakePatchedImage());
}

INSTANTIATE_TEST_SUITE_P(
    Windows7, ProgramUnderWindows7,
    ::testing::Values(Windows7Case{kAsBuilt, L"corvane-dutch-patch.exe", "AsBuilt"},
                      Windows7Case{kWithoutNewerCalls,
                                   L"corvane-dutch-patch-without-newer-calls.exe",
                                   "WithoutNewerCalls"}),
    [](const ::testing::TestParamInfo<Windows7Case>& info) { return info.param.name; });

TEST(SecondCopy, IsRefusedWhileTheFirstRuns) {
    Program first;
    const HWND firstWindow = first.WaitForWindow();
    ASSERT_NE(firstWindow, nullptr);

    Program second;
    const HWND refusal = second.WaitForMessageBox(kWideDesignedTitle);
    ASSERT_NE(refusal, nullptr) << "the second copy was not refused";
    EXPECT_EQ(Narrow(MessageOf(refusal)), kRefusalMessage);
    // One look is enough here: the refusal is already open, so the second copy has made its
    // decision.
    EXPECT_EQ(second.FindTopLevel(kWideRunningTitle), nullptr)
        << "the second copy shows its window";
    PressOk(refusal);
    EXPECT_EQ(second.WaitForExit(), 1u);

    // The refusal must leave the first copy as it was: still running, still answering, and with
    // the same window as before.
    EXPECT_TRUE(first.IsRunning());
    EXPECT_TRUE(MainWindow::Of(firstWindow).Responds());
    EXPECT_EQ(first.FindTopLevel(kWideRunningTitle), firstWindow);
    ::PostMessageW(firstWindow, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.WaitForExit(), 0u);
}

TEST(SecondCopy, OfTwoStartedTogetherExactlyOneRuns) {
    Program one;
    Program other;
    Program* const copies[] = {&one, &other};
    HWND windows[2] = {};
    HWND refusals[2] = {};
    // Neither copy is sure to come first, so the test accepts either and waits until both have
    // settled. Each round searches anew for both windows and both refusals, so the arrays hold one
    // state of the two copies when the wait ends.
    ASSERT_TRUE(WaitUntil(
        "each of two copies started together to show its window or its refusal",
        [&] {
            int settled = 0;
            for (int i = 0; i < 2; ++i) {
                windows[i] = copies[i]->FindTopLevel(kWideRunningTitle);
                refusals[i] = copies[i]->FindTopLevel(kWideDesignedTitle, L"#32770");
                settled += windows[i] != nullptr || refusals[i] != nullptr;
            }
            return settled == 2;
        },
        kDeadline));
    EXPECT_EQ((windows[0] != nullptr) + (windows[1] != nullptr), 1) << "not exactly one runs";
    EXPECT_EQ((refusals[0] != nullptr) + (refusals[1] != nullptr), 1) << "not exactly one refused";

    // Goes by what was found and not by what was expected, so both copies are brought to an end
    // even if the counts above were wrong.
    for (int i = 0; i < 2; ++i) {
        if (refusals[i] != nullptr) {
            PressOk(refusals[i]);
            EXPECT_EQ(copies[i]->WaitForExit(), 1u);
        }
        if (windows[i] != nullptr) {
            ::PostMessageW(windows[i], WM_CLOSE, 0, 0);
            EXPECT_EQ(copies[i]->WaitForExit(), 0u);
        }
    }
}

// Corvane 2000 itself, as the start-up guard sees it: a window of this test
// with the running title, there while this object lives.
class CorvaneStandIn {
public:
    // Created without WS_VISIBLE, so nothing appears on the screen. The window belongs to the
    // thread that creates it, and Windows lets just that thread destroy it, so End must run on the
    // same one.
    CorvaneStandIn()
        : window_(::CreateWindowExW(0, L"STATIC", kWideRunningTitle.c_str(), WS_OVERLAPPED, 0, 0,
                                    100, 100, nullptr, nullptr, nullptr, nullptr)) {}
    ~CorvaneStandIn() { End(); }
    CorvaneStandIn(const CorvaneStandIn&) = delete;
    CorvaneStandIn& operator=(const CorvaneStandIn&) = delete;

    HWND window() const { return window_; }
    void End() {
        if (window_ != nullptr) {
            ::DestroyWindow(window_);
            window_ = nullptr;
        }
    }

private:
    HWND window_;
};

// A refusal may stay open for as long as the user leaves it; what the
// refused copy holds meanwhile must not refuse a copy started once Corvane
// has ended.
TEST(SecondCopy, StartedOnceCorvaneHasEndedRunsThoughAnEarlierRefusalIsStillOpen) {
    CorvaneStandIn corvane;
    ASSERT_NE(corvane.window(), nullptr);
    Program refused;
    const HWND refusal = refused.WaitForMessageBox(kWideDesignedTitle);
    ASSERT_NE(refusal, nullptr) << "the copy started while Corvane runs was not refused";
    corvane.End();

    Program next;
    HWND window = nullptr;
    HWND nextRefusal = nullptr;
    ASSERT_TRUE(WaitUntil(
        "the window or the refusal of the copy started once Corvane has ended",
        [&] {
            window = next.FindTopLevel(kWideRunningTitle);
            nextRefusal = next.FindTopLevel(kWideDesignedTitle, L"#32770");
            // The end of the process counts as an outcome too, so a copy that quits without
            // showing anything fails at once below and not after the deadline.
            return window != nullptr || nextRefusal != nullptr || !next.IsRunning();
        },
        kDeadline));
    EXPECT_NE(window, nullptr) << "the copy started once Corvane has ended was refused";

    EXPECT_TRUE(refused.IsRunning()) << "the earlier refusal did not wait for its OK";
    PressOk(refusal);
    EXPECT_EQ(refused.WaitForExit(), 1u);
    // If the copy was refused after all, its box is still dismissed, so that it ends by itself
    // with the status of a refusal.
    if (nextRefusal != nullptr) {
        PressOk(nextRefusal);
        EXPECT_EQ(next.WaitForExit(), 1u);
    }
    if (window != nullptr) {
        ::PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(next.WaitForExit(), 0u);
    }
}

// ---- The close box during an update ----

// What the typed path names, and how the update then ends.
struct CloseDuringUpdate {
    const char* name;
    // Lays out the folder and returns the path to type.
    std::function<fs::path(const fs::path& dir)> make;
    std::string title;
    // Just the start, because the message of a failure goes on with the path and the reason.
    std::string messageStart;
    DWORD exitStatus;
    // The file's content once the program has ended; none for a path that names no file.
    std::optional<std::string> fileAfter = std::nullopt;
};

void PrintTo(const CloseDuringUpdate& row, std::ostream* out) {
    *out << row.name;
}

fs::path ProgramIn(const fs::path& dir, const std::string& bytes) {
    const fs::path program = dir / "Corvane.exe";
    WriteFileBytes(program, bytes);
    return program;
}

class ProgramClosedDuringUpdate : public ProgramWindow,
                                  public ::testing::WithParamInterface<CloseDuringUpdate> {
protected:
    void TearDown() override {
        // The file that the row "Failed" holds is let go.
        if (held != INVALID_HANDLE_VALUE) {
            ::CloseHandle(std::exchange(held, INVALID_HANDLE_VALUE));
        }
    }

public:
    // Static and public because the row "Failed" sets it from a lambda that stands outside the
    // class and has no fixture object at hand.
    static inline HANDLE held = INVALID_HANDLE_VALUE;
};

// Closing the window ends the program, also during an update: the file work
// runs to its end, the update's message is shown in the window and
// dismissed, and then the window closes, with the status of a normal close
// unless the update failed.
TEST_P(ProgramClosedDuringUpdate, EndsOnceTheUpdateAndItsMessageAreDone) {
    const CloseDuringUpdate& row = GetParam();
    const fs::path path = row.make(dir_.path());
    main_.TypePath(path.wstring());

    // Queued behind the click: the close arrives while the update runs.
    main_.Click();
    ::PostMessageW(main_.window, WM_CLOSE, 0, 0);

    const HWND box = program_.WaitForMessageBox(Wide(row.title));
    ASSERT_NE(box, nullptr);
    EXPECT_THAT(Narrow(MessageOf(box)), StartsWith(row.messageStart));
    // Checked before OK is pressed, because from then on the program may close its window at any
    // moment.
    EXPECT_TRUE(::IsWindowVisible(main_.window)) << "the window closed before its message";
    PressOk(box);
    // The rows "AlreadyUpdated" and "InvalidPath" carry the most weight here: without a close
    // request the program stays open after those messages, so its end shows that the request was
    // kept while the update ran.
    EXPECT_EQ(program_.WaitForExit(), row.exitStatus) << "the close was lost or ended it wrongly";
    if (row.fileAfter) {
        // In the row "Failed" the test still holds the file at this point. Its share mode allows
        // reading, so the comparison works all the same.
        EXPECT_TRUE(ReadFileBytes(path) == *row.fileAfter) << "the file work was cut off";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , ProgramClosedDuringUpdate,
    ::testing::Values(
        CloseDuringUpdate{"Completed",
                          [](const fs::path& dir) { return ProgramIn(dir, MakeUnpatchedImage()); },
                          kProgramTitle, kCompleteMessage, 0, MakePatchedImage()},
        CloseDuringUpdate{"AlreadyUpdated",
                          [](const fs::path& dir) { return ProgramIn(dir, MakePatchedImage()); },
                          kProgramTitle, kTextMissingMessage, 0, MakePatchedImage()},
        CloseDuringUpdate{"InvalidPath", [](const fs::path& dir) { return dir / "missing.exe"; },
                          kErrorTitle, kInvalidPathMessage, 0, std::nullopt},
        CloseDuringUpdate{"Failed",
                          [](const fs::path& dir) {
                              const fs::path program = ProgramIn(dir, MakeUnpatchedImage());
                              // Taken after the file has been written, as the hold would keep the
                              // test itself from writing it.
                              ProgramClosedDuringUpdate::held = HoldForReading(program);
                              return program;
                          },
                          kErrorTitle, "Could not ", 1, MakeUnpatchedImage()}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- As a screen reader reads the window (MSAA) ----

// COM for this thread while the object lives.
class ComApartment {
public:
    // S_FALSE, for a thread where COM was already initialised, counts as success as well and also
    // needs its CoUninitialize. After a failure there must be none, so the outcome is remembered.
    ComApartment() : initialised_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (initialised_) {
            ::CoUninitialize();
        }
    }

private:
    bool initialised_;
};

// What an MSAA client learns of a control: its name, value and role.
struct AccessibleControl {
    std::wstring name;
    std::wstring value;
    long role = 0;
};

// Gives nothing if the control offers no accessible object. The calling thread must have COM
// initialised, and the interface obtained here is released before returning.
std::optional<AccessibleControl> ReadAccessible(HWND control) {
    IAccessible* accessible = nullptr;
    // The interface's id as the header declares it: mingw-w64's import
    // library takes IID_IAccessible for a function of oleacc.dll.
    if (FAILED(::AccessibleObjectFromWindow(control, OBJID_CLIENT, __uuidof(IAccessible),
                                            reinterpret_cast<void**>(&accessible)))) {
        return std::nullopt;
    }
    VARIANT self;
    ::VariantInit(&self);
    // CHILDID_SELF asks about the control itself and not about one of its parts.
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    // The name and the value are fetched by methods of the same signature, so one helper takes the
    // method as its argument. A property the control does not have gives an empty text. The string
    // belongs to the caller and is freed here; SysFreeString accepts null.
    const auto text = [&](HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
        BSTR value = nullptr;
        std::wstring result;
        if ((accessible->*get)(self, &value) == S_OK && value != nullptr) {
            result.assign(value, ::SysStringLen(value));
        }
        ::SysFreeString(value);
        return result;
    };
    AccessibleControl read;
    read.name = text(&IAccessible::get_accName);
    read.value = text(&IAccessible::get_accValue);
    VARIANT role;
    ::VariantInit(&role);
    // A server may also describe a role by a string. The role then stays 0, and VariantClear frees
    // the string.
    if (accessible->get_accRole(self, &role) == S_OK && role.vt == VT_I4) {
        read.role = role.lVal;
    }
    ::VariantClear(&role);
    accessible->Release();
    return read;
}

// Wine's ntdll.dll exports wine_get_version, and that of Windows does not.
bool RunsUnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Screen readers name an edit control by the label made just before it: the
// path field is read by the prompt, not by the heading.
TEST_F(ProgramWindow, AScreenReaderReadsTheFieldByThePromptAndTheButtonByItsText) {
    ComApartment com;
    const std::optional<AccessibleControl> field = ReadAccessible(main_.field);
    ASSERT_TRUE(field.has_value()) << "no MSAA object for the path field";
    EXPECT_EQ(Narrow(field->name), "Please Enter the Path of the Corvane Executable Program:");
    EXPECT_EQ(field->value, TextOf(main_.field));
    EXPECT_EQ(field->role, ROLE_SYSTEM_TEXT);

    const std::optional<AccessibleControl> button = ReadAccessible(main_.button);
    ASSERT_TRUE(button.has_value()) << "no MSAA object for the button";
    EXPECT_EQ(Narrow(button->name), "Perform Update");
    // The exception is narrow: it takes Wine and the role of a client area together. Any other
    // wrong role, under Wine too, still fails the check below.
    if (RunsUnderWine() && button->role == ROLE_SYSTEM_CLIENT) {
        std::printf("Wine's MSAA server knows no buttons: it reads one as a client area\n");
    } else {
        EXPECT_EQ(button->role, ROLE_SYSTEM_PUSHBUTTON);
    }
}

// The windows of the program that told of being shown (EVENT_OBJECT_SHOW), as
// a screen reader hears it, while the object lives.
class ShownWindows {
public:
    explicit ShownWindows(DWORD process) {
        // The callback of a WinEvent hook gets no pointer of the caller's, so it finds the object
        // through this static. Hence there can be one such object at a time, and the static is set
        // before the hook can deliver anything.
        recording_ = this;
        // Out of context means that the events are delivered to the thread that set the hook while
        // it processes messages. The same thread must therefore call Saw and destroy the object.
        hook_ = ::SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr, &Shown, process, 0,
                                  WINEVENT_OUTOFCONTEXT);
    }
    ShownWindows(const ShownWindows&) = delete;
    ShownWindows& operator=(const ShownWindows&) = delete;
    ~ShownWindows() {
        if (hook_ != nullptr) {
            ::UnhookWinEvent(hook_);
        }
        recording_ = nullptr;
    }

    bool hooked() const { return hook_ != nullptr; }
    // The events come through this thread's messages.
    bool Saw(HWND window) {
        MSG message;
        // Takes what is waiting and does not block, so WaitUntil can call this again and again.
        // The windows stay in shown_, so one that was shown for a moment and hidden again is still
        // found.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::DispatchMessageW(&message);
        }
        return std::find(shown_.begin(), shown_.end(), window) != shown_.end();
    }

private:
    static void CALLBACK Shown(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD,
                               DWORD) {
        // Show events are also raised for things such as a caret or an item within a control.
        // These two values leave the ones that concern a window itself.
        if (recording_ != nullptr && object == OBJID_WINDOW && child == CHILDID_SELF) {
            recording_->shown_.push_back(window);
        }
    }

    static inline ShownWindows* recording_ = nullptr;
    HWINEVENTHOOK hook_ = nullptr;
    std::vector<HWND> shown_;
};

TEST_F(ProgramWindow, TheWaitNoticeTellsAScreenReaderThatItShows) {
    const ProgramFolder dir(MakePatchedImage());
    const fs::path target = dir.program();
    // Hooked before the click, because events from before the hook are not delivered later.
    ShownWindows shown(program_.id());
    ASSERT_TRUE(shown.hooked());

    main_.TypePath(target.wstring());
    main_.Click();
    const HWND box = program_.WaitForMessageBox(Wide(kProgramTitle));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(WaitUntil(
        "the wait notice's show event (EVENT_OBJECT_SHOW)",
        [&] { return shown.Saw(main_.waitNotice); }, kDeadline));
    PressOk(box);
}

// ---- The labels' colours as drawn on the screen ----

// The system colours of the prefix while the object lives; they last for the
// whole prefix, so the old ones come back at the end.
class SystemColours {
public:
    explicit SystemColours(const std::map<int, COLORREF>& colours) {
        std::vector<int> elements;
        std::vector<COLORREF> values;
        for (const auto& [element, colour] : colours) {
            elements.push_back(element);
            values.push_back(colour);
            // Read before SetSysColors changes anything. The three vectors are filled in the same
            // order, so an element and its old colour share an index when the destructor puts them
            // back.
            previous_.push_back(::GetSysColor(element));
        }
        elements_ = elements;
        // An empty map stands for the scheme as it is and counts as set without a call. The
        // destructor then has nothing to put back either.
        set_ = elements.empty() ||
               ::SetSysColors(static_cast<int>(elements.size()), elements.data(), values.data());
    }
    SystemColours(const SystemColours&) = delete;
    SystemColours& operator=(const SystemColours&) = delete;
    ~SystemColours() {
        if (!elements_.empty()) {
            ::SetSysColors(static_cast<int>(elements_.size()), elements_.data(), previous_.data());
        }
    }
    bool set() const { return set_; }

private:
    std::vector<int> elements_;
    std::vector<COLORREF> previous_;
    bool set_ = false;
};

corvane::design::Rgb RgbOf(COLORREF colour) {
    return {GetRValue(colour), GetGValue(colour), GetBValue(colour)};
}

// The colours a control shows on the screen: its background, the colour
// most of its pixels have, and its ink, the one that differs most from it.
struct DrawnColours {
    COLORREF background = 0;
    COLORREF ink = 0;
    // 1.0 is the ratio of a colour to itself and the lowest there is, so a control drawn in a
    // single colour keeps it.
    double contrast = 1.0;
    std::map<COLORREF, int> pixels; // how many pixels have each colour
};

// Copies the place of the control from the screen and not from the control's own device context,
// so it sees what a user sees, including anything that covers the control. The test has to clear
// the view first.
DrawnColours ColoursOnScreen(HWND control) {
    RECT place{};
    ::GetWindowRect(control, &place);
    const int width = place.right - place.left;
    const int height = place.bottom - place.top;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    // With 32 bits a pixel, the rows need no padding, so the bitmap can be read as one array of
    // width * height values.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HDC screen = ::GetDC(nullptr);
    const HDC memory = ::CreateCompatibleDC(screen);
    const HBITMAP bitmap = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, width, height, screen, place.left, place.top, SRCCOPY);
    ::GdiFlush();

    DrawnColours drawn;
    const auto* pixel = static_cast<const DWORD*>(bits);
    // If the bitmap could not be made, bits is null and no pixel is counted. The contrast then
    // stays 1.0, which is too low for the test to accept.
    for (int i = 0; bits != nullptr && i < width * height; ++i) {
        const DWORD bgr = pixel[i]; // 0x00RRGGBB in a DIB
        // A DIB keeps red and blue the other way round from a COLORREF. Pure blue is 0x000000FF in
        // the bitmap and becomes RGB(0, 0, 255), which is 0x00FF0000, so the counts can be looked
        // up with RGB().
        ++drawn.pixels[RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF)];
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);

    int most = 0;
    for (const auto& [colour, count] : drawn.pixels) {
        if (count > most) {
            most = count;
            drawn.background = colour;
        }
    }
    // Starts out as the background, so the ink has a sensible value even if no second colour is
    // found. Smoothed edges have colours between the two and lose to the full ink, since the
    // highest contrast wins.
    drawn.ink = drawn.background;
    for (const auto& [colour, count] : drawn.pixels) {
        const double contrast =
            corvane::design::ContrastRatio(RgbOf(colour), RgbOf(drawn.background));
        if (contrast > drawn.contrast) {
            drawn.contrast = contrast;
            drawn.ink = colour;
        }
    }
    return drawn;
}

std::string Describe(const DrawnColours& drawn) {
    const auto hex = [](COLORREF colour) {
        // Exactly enough for "#", six digits and the terminator: RGB(0, 0, 255) becomes "#0000ff".
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", GetRValue(colour), GetGValue(colour),
                      GetBValue(colour));
        return std::string(text);
    };
    char contrast[16];
    std::snprintf(contrast, sizeof contrast, "%.2f", drawn.contrast);
    return "ink " + hex(drawn.ink) + " on " + hex(drawn.background) + ": " + contrast + ":1";
}

struct ColourScheme {
    const char* name;
    std::map<int, COLORREF> colours; // none: the prefix's own scheme
    bool setWhileOpen;               // else before the program starts
    bool designedBlueKept;
};

const std::map<int, COLORREF> kWhiteOnBlack = {{COLOR_BTNFACE, RGB(0, 0, 0)},
                                               {COLOR_BTNTEXT, RGB(255, 255, 255)},
                                               {COLOR_WINDOW, RGB(0, 0, 0)},
                                               {COLOR_WINDOWTEXT, RGB(255, 255, 255)}};

void PrintTo(const ColourScheme& scheme, std::ostream* out) {
    *out << scheme.name;
}

class ProgramColours : public ::testing::TestWithParam<ColourScheme> {};

// The heading, the prompt and "Please Wait..." (shown while a message box is
// open) each keep 4.5:1 against their background; on the usual scheme the
// heading and the prompt keep the designed blue.
TEST_P(ProgramColours, EveryLabelCanBeReadOnItsBackground) {
    // Optional because the row decides whether the colours change before or after the program
    // starts. Declared ahead of the program, it restores the colours after the program has ended
    // in either case.
    std::optional<SystemColours> scheme;
    if (!GetParam().setWhileOpen) {
        ASSERT_TRUE(scheme.emplace(GetParam().colours).set());
    }
    Program program;
    const HWND window = program.WaitForWindow();
    ASSERT_NE(window, nullptr);
    if (GetParam().setWhileOpen) {
        // The program is already open here, so it has to take up the new colours while it runs.
        ASSERT_TRUE(scheme.emplace(GetParam().colours).set());
    }
    const MainWindow main = MainWindow::Of(window);
    // A patched file makes the update end with a message and leaves the program open afterwards.
    // While that message stands, the wait notice is visible and can be measured.
    const ProgramFolder dir(MakePatchedImage());
    const fs::path target = dir.program();
    main.TypePath(target.wstring());
    main.Click();
    const HWND box = program.WaitForMessageBox(Wide(kProgramTitle));
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(::IsWindowVisible(main.waitNotice));
    // The box opens over the window: out of the way, so the window shows whole.
    ::SetWindowPos(box, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);

    const HWND labels[] = {
        ::FindWindowExW(window, nullptr, L"Static", L"Corvane 2000 Dutch Language Patch"),
        ::FindWindowExW(window, nullptr, L"Static",
                        L"Please Enter the Path of the Corvane Executable Program:"),
        main.waitNotice};
    for (const HWND label : labels) {
        SCOPED_TRACE(Narrow(TextOf(label)));
        ASSERT_NE(label, nullptr);
        DrawnColours drawn;
        // The window draws itself anew once the box has moved.
        EXPECT_TRUE(WaitUntil(
            "the label drawn with enough contrast",
            [&] {
                // Each try replaces the last measurement, so a failure describes the colours as
                // they were at the end of the wait.
                drawn = ColoursOnScreen(label);
                return drawn.contrast >= corvane::design::kMinimumTextContrast;
            },
            std::chrono::seconds(10)))
            << Describe(drawn);
        // The wait notice is left out because the designed blue belongs to the heading and the
        // prompt.
        if (GetParam().designedBlueKept && label != main.waitNotice) {
            EXPECT_GT(drawn.pixels[RGB(0, 0, 255)], 0)
                << "the designed blue is gone; " << Describe(drawn);
        }
    }
    PressOk(box);
    // The program goes on running after this message, so it is closed by hand, and not before the
    // box has gone.
    ASSERT_TRUE(WaitUntil(
        "the message box to close after OK", [&] { return !::IsWindow(box); }, kDeadline));
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Schemes, ProgramColours,
    ::testing::Values(ColourScheme{"Usual", {}, false, true},
                      // A high-contrast scheme: white text on black.
                      ColourScheme{"WhiteOnBlack", kWhiteOnBlack, false, false},
                      ColourScheme{"WhiteOnBlackWhileOpen", kWhiteOnBlack, true, false}),
    [](const ::testing::TestParamInfo<ColourScheme>& info) {
        return std::string(info.param.name);
    });

} // namespace
