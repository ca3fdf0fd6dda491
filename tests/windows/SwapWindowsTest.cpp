// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The swap of the Windows file layer against another program that acts the
// moment the folder changes: one that puts a file of its own under the
// program's name, and one that kills the update. Under Wine the other
// program is a Unix one (folder-watch.py, on inotify), which reacts within
// the update's own steps; Windows has no such program here.
#include "patch/windows/WindowsFileLayer.h"
#include "support/ExpectedMessages.h"
#include "support/ProgramImages.h"
#include "support/TestFolder.h"
#include "support/UpdateOutcome.h"
#include "support/WaitUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

using namespace corvane::test;
using ::testing::AnyOf;
using ::testing::ElementsAre;

namespace fs = std::filesystem;

namespace {

// The Unix path of a Windows one, as Wine knows it; none outside Wine.
std::optional<std::string> UnixPathOf(const fs::path& path) {
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    const auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixFileName == nullptr) {
        return std::nullopt;
    }
    char* const name = unixFileName(path.c_str());
    if (name == nullptr) {
        return std::nullopt;
    }
    std::string unixPath = name;
    ::HeapFree(::GetProcessHeap(), 0, name);
    return unixPath;
}

// A process this test started; killed at the end if it still runs.
class Started {
public:
    Started(const wchar_t* program, std::wstring commandLine, DWORD flags = 0) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        started_ = ::CreateProcessW(program, commandLine.data(), nullptr, nullptr, FALSE, flags,
                                    nullptr, nullptr, &startup, &process_);
    }
    ~Started() {
        if (started_) {
            if (::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
                ::TerminateProcess(process_.hProcess, 1);
            }
            ::CloseHandle(process_.hThread);
            ::CloseHandle(process_.hProcess);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    explicit operator bool() const { return started_ != FALSE; }
    void Resume() const { ::ResumeThread(process_.hThread); }
    bool Ended() const { return ::WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; }

private:
    PROCESS_INFORMATION process_{};
    BOOL started_ = FALSE;
};

std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

std::string TextOf(const fs::path& file) {
    return fs::exists(file) ? ReadFileBytes(file) : std::string();
}

// folder-watch.py on folder: the other program. Its status file lies
// outside the watched folder, in status.
class FolderWatch {
public:
    FolderWatch(const std::string& unixFolder, const fs::path& statusFolder,
                const std::string& action)
        : status_(statusFolder / ("watch-" + std::to_string(++watches_))),
          process_(L"/usr/bin/python3",
                   Wide("python3 " CORVANE_FOLDER_WATCH " " + unixFolder + " " +
                        UnixPathOf(status_).value_or("") + " " + action)) {}
    // Wine gives no handle that ends with a Unix program: its status says
    // when it is done.
    ~FolderWatch() {
        WriteFileBytes(fs::path(status_.wstring() + L".stop"), "");
        (void)WaitUntilEnded();
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    ::testing::AssertionResult WaitUntilReady() const {
        if (!process_) {
            return ::testing::AssertionFailure() << "python3 could not be started";
        }
        return WaitUntil(
                   "the folder's watch to start", [this] { return TextOf(status_) != ""; }, 60s) &&
                       TextOf(status_) == "ready"
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << "the watch says: " << TextOf(status_);
    }
    ::testing::AssertionResult WaitUntilEnded() const {
        return WaitUntil(
            "the folder's watch to end", [this] { return TextOf(status_) != "ready"; }, 60s);
    }
    std::string status() const { return TextOf(status_); }

private:
    static inline int watches_ = 0;
    fs::path status_;
    Started process_;
};

// Lets update (started suspended) run while a watch of unixFolders does
// action, until both have ended; status is what the watch did.
::testing::AssertionResult RunWatched(const Started& update, const std::string& unixFolders,
                                      const fs::path& statusFolder, const std::string& action,
                                      std::string& status) {
    const FolderWatch watch(unixFolders, statusFolder, action);
    if (::testing::AssertionResult ready = watch.WaitUntilReady(); !ready) {
        return ready;
    }
    update.Resume();
    if (::testing::AssertionResult ended = WaitUntil(
            "the update to end", [&] { return update.Ended(); }, 60s);
        !ended) {
        return ended;
    }
    if (::testing::AssertionResult ended = watch.WaitUntilEnded(); !ended) {
        return ended;
    }
    status = watch.status();
    return ::testing::AssertionSuccess();
}

// The update as a process of its own, named on its command line by token.
std::wstring DriverCommand(const fs::path& program, const fs::path& outcome,
                           const std::string& token) {
    return L"update_driver " + program.wstring() + L" " + outcome.wstring() + L" " + Wide(token);
}

// Another program puts a file of its own under the program's name the
// moment the name is free. The name is never free: the new file is renamed
// over the old one in one step, so the update completes and the folder
// holds only the updated program.
TEST(WindowsSwap, AnotherProgramNeverFindsTheNameFree) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const TempDir statusFolder;
    const std::optional<std::string> folder = UnixPathOf(dir.path());
    if (!folder) {
        GTEST_SKIP() << "another program that acts within the update's steps needs Wine's Unix "
                        "side (inotify)";
    }
    const FolderWatch watch(*folder, statusFolder.path(), "take Corvane.exe");
    ASSERT_TRUE(watch.WaitUntilReady());
    const fs::path outcomeFile = statusFolder / "outcome";
    const Started update(Wide(CORVANE_UPDATE_DRIVER_EXE).c_str(),
                         DriverCommand(dir.program(), outcomeFile, "take"));
    ASSERT_TRUE(update);
    ASSERT_TRUE(WaitUntil(
        "the update to end", [&] { return update.Ended(); }, 60s));

    EXPECT_EQ(TextOf(outcomeFile), kEndProgram);
    EXPECT_TRUE(ReadFileBytes(dir.program()) == MakePatchedImage())
        << "the name holds " << ReadFileBytes(dir.program()).size() << " bytes; the watch says "
        << watch.status();
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe"));
}

// The update killed at each change of its folder, one after the other,
// until one runs to its end: each kill leaves the original or the updated
// program under the name (and at most the update's own copy beside it), and
// the next update completes it and leaves nothing else.
TEST(WindowsSwap, AKillAtAnyChangeOfTheFolderLeavesTheOldOrTheNewFile) {
    const TempDir statusFolder;
    if (!UnixPathOf(statusFolder.path())) {
        GTEST_SKIP() << "a kill timed to the folder's changes needs Wine's Unix side (inotify)";
    }
    const std::string english = MakeUnpatchedImage();
    const std::string dutch = MakePatchedImage();
    bool ranToItsEnd = false;
    std::string kills; // what each kill came after, for the record
    for (int change = 1; change <= 60 && !ranToItsEnd; ++change) {
        SCOPED_TRACE("killed at change " + std::to_string(change));
        const ProgramFolder dir(english);
        const fs::path outcomeFile = statusFolder / ("outcome-" + std::to_string(change));
        const std::string token = "corvane-kill-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                  std::to_string(change);
        const Started update(Wide(CORVANE_UPDATE_DRIVER_EXE).c_str(),
                             DriverCommand(dir.program(), outcomeFile, token), CREATE_SUSPENDED);
        ASSERT_TRUE(update);
        std::string status;
        ASSERT_TRUE(RunWatched(update, *UnixPathOf(dir.path()), statusFolder.path(),
                               "kill " + std::to_string(change) + " " + token, status));
        SCOPED_TRACE(status);
        kills += "\n  " + std::to_string(change) + ": " + status;
        if (status == "ended") {
            ranToItsEnd = true;
            EXPECT_EQ(TextOf(outcomeFile), kEndProgram);
        }
        const std::string left = TextOf(dir.program());
        EXPECT_TRUE(left == english || left == dutch)
            << "the name holds " << left.size() << " bytes, neither program";
        const std::vector<std::string> entries = EntriesOf(dir.path());
        EXPECT_TRUE(!entries.empty() && entries.back() == "Corvane.exe") << "no program file";
        EXPECT_LE(entries.size(), 2u) << "more than the update's own copy beside the program";

        EXPECT_THAT(OutcomeOfUpdate(dir.program()), AnyOf(kEndProgram, kWaitOff));
        EXPECT_TRUE(ReadFileBytes(dir.program()) == dutch);
        EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe"));
    }
    EXPECT_TRUE(ranToItsEnd) << "the update made more than 60 changes of its folder";
    EXPECT_NE(kills.find("killed"), std::string::npos)
        << "the update changed nothing in its folder: it did not swap";
    std::cout << "kills:" << kills << "\n";
}

// Runs command in the Unix shell under Wine and gives what it printed; the
// output goes through a file of folder, as Wine gives no handle that ends
// with a Unix program.
std::string UnixShell(const std::string& command, const fs::path& folder) {
    static int runs = 0;
    const fs::path output = folder / ("shell-" + std::to_string(++runs));
    const std::string unixOutput = *UnixPathOf(output);
    const Started shell(L"/bin/sh",
                        Wide("sh -c \"{ " + command + "; } > " + unixOutput + ".part && mv " +
                             unixOutput + ".part " + unixOutput + "\""));
    if (!shell || !WaitUntil(
                      "the shell to end", [&] { return fs::exists(output); }, 30s)) {
        return "no answer from the shell";
    }
    std::string text = ReadFileBytes(output);
    return text.substr(0, text.find_last_not_of("\n") + 1);
}

struct UnixMode {
    const char* name;
    const char* mode; // as chmod takes it
};

void PrintTo(const UnixMode& row, std::ostream* out) {
    *out << row.name;
}

// The update as the program makes it under Wine, for as long as it lives
// (the Windows tests otherwise let it swap there, as on Windows).
class AsTheProgramUnderWine {
public:
    AsTheProgramUnderWine() { corvane::windows::SetSwapUnderWine(false); }
    ~AsTheProgramUnderWine() { corvane::windows::SetSwapUnderWine(true); }
    AsTheProgramUnderWine(const AsTheProgramUnderWine&) = delete;
    AsTheProgramUnderWine& operator=(const AsTheProgramUnderWine&) = delete;
};

class UnixModeUnderWine : public ::testing::TestWithParam<UnixMode> {};

// Under Wine, Windows sees a file's access as Wine makes it up from the
// Unix mode, without the file's group and the group's rights; a new file
// gets this process's group and a mode of Wine's choosing (0644 and 0604
// came out 0755). So the program updates every file in place there: it
// keeps the file's mode, group and inode. Where root may, the file is given
// to the group "users" first, which this process is not in.
TEST_P(UnixModeUnderWine, KeepsTheFilesModeAndGroup) {
    const AsTheProgramUnderWine asTheProgram;
    const ProgramFolder dir(MakeUnpatchedImage());
    const TempDir scratch;
    const std::optional<std::string> program = UnixPathOf(dir.program());
    if (!program) {
        GTEST_SKIP() << "Unix modes exist under Wine only";
    }
    const std::string facts = "stat -c '%a %G %i' " + *program;
    const std::string before =
        UnixShell("{ [ $(id -u) -ne 0 ] || chgrp users " + *program + "; } && chmod " +
                      GetParam().mode + " " + *program + " && " + facts,
                  scratch.path());
    ASSERT_EQ(before.substr(0, before.find(' ')), std::string(GetParam().mode).substr(1)) << before;

    EXPECT_EQ(OutcomeOfUpdate(dir.program()), kEndProgram);

    EXPECT_TRUE(ReadFileBytes(dir.program()) == MakePatchedImage());
    EXPECT_EQ(UnixShell(facts, scratch.path()), before) << "mode, group, inode";
}

INSTANTIATE_TEST_SUITE_P(
    WindowsSwap, UnixModeUnderWine,
    ::testing::Values(UnixMode{"OwnerOnly", "0600"}, UnixMode{"GroupReads", "0640"},
                      UnixMode{"GroupWrites", "0664"}, UnixMode{"AllRead", "0444"},
                      UnixMode{"OthersRead", "0644"}, UnixMode{"OthersButNotTheGroupRead", "0604"},
                      UnixMode{"AllRun", "0755"}),
    [](const auto& info) { return std::string(info.param.name); });

// A path longer than 260 characters: the update changes nothing in any
// folder above the file's own. The update is killed at the first change of
// one of them, which would leave the program file there, away from its name.
TEST(WindowsSwap, ALongPathIsUpdatedWithoutAChangeOfAnyFolderAbove) {
    const TempDir dir;
    if (!UnixPathOf(dir.path())) {
        GTEST_SKIP() << "a kill timed to the folders' changes needs Wine's Unix side (inotify)";
    }
    std::wstring folder = L"\\\\?\\" + dir.path().wstring();
    std::string unixFolder = *UnixPathOf(dir.path());
    std::string above = unixFolder; // every folder above the file's own
    for (int depth = 0; depth < 6; ++depth) {
        if (depth > 0) {
            above += "|" + unixFolder;
        }
        folder += L"\\" + std::wstring(60, static_cast<wchar_t>(L'a' + depth));
        unixFolder += "/" + std::string(60, static_cast<char>('a' + depth));
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << ::GetLastError();
    }
    const fs::path program = folder + L"\\Corvane.exe";
    WriteFileBytes(program, MakeUnpatchedImage());
    const fs::path typed = program.wstring().substr(4);
    ASSERT_GT(typed.wstring().size(), 300u);

    const TempDir statusFolder;
    const fs::path outcomeFile = statusFolder / "outcome";
    const std::string token = "corvane-long-" + std::to_string(::GetCurrentProcessId());
    const Started update(Wide(CORVANE_UPDATE_DRIVER_EXE).c_str(),
                         DriverCommand(typed, outcomeFile, token), CREATE_SUSPENDED);
    ASSERT_TRUE(update);
    std::string status;
    ASSERT_TRUE(RunWatched(update, above, statusFolder.path(), "kill 1 " + token, status));

    EXPECT_EQ(status, "ended");
    EXPECT_EQ(TextOf(outcomeFile), kEndProgram);
    EXPECT_TRUE(TextOf(program) == MakePatchedImage());
    WIN32_FIND_DATAW found{};
    std::vector<std::wstring> names;
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    for (bool more = search != INVALID_HANDLE_VALUE; more; more = ::FindNextFileW(search, &found)) {
        names.emplace_back(found.cFileName);
    }
    ::FindClose(search);
    EXPECT_THAT(names, ::testing::UnorderedElementsAre(L".", L"..", L"Corvane.exe"));
}

} // namespace
