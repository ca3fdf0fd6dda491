// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The Windows file layer: what it opens, what it keeps, and what it refuses.
#include "patch/PatchTable.h"
#include "patch/PerformUpdate.h"
#include "patch/TargetFile.h"
#include "patch/UpdateFailure.h"
#include "support/ExpectedMessages.h"
#include "support/ProgramImages.h"
#include "support/RecordingNotifier.h"
#include "support/TestFolder.h"
#include "support/UpdateOutcome.h"

#include <aclapi.h>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <ostream>
#include <sddl.h>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>
// psapi.h needs the types of windows.h before it.
#include <psapi.h>

using corvane::kPatchRowCount;
using corvane::TargetFile;
using corvane::UpdateFailure;
using namespace corvane::test;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace fs = std::filesystem;

namespace {

TEST(WindowsTargetFile, ReadsTheWholeFileAndKeepsItsName) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();

    std::optional<TargetFile> file = TargetFile::Open(program.string());
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->path(), program.string());
    const corvane::FileContent content = file->Content();
    ASSERT_EQ(content.size(), MakeUnpatchedImage().size());
    EXPECT_EQ(content.Read(0, MakeUnpatchedImage().size()), MakeUnpatchedImage());
    // Read where they are: any span, in any order.
    EXPECT_EQ(content.Read(4000, 96), MakeUnpatchedImage().substr(4000, 96));
}

// The entries of a folder given as a "\\?\" path, which the C++ library
// does not read.
std::vector<std::wstring> NamesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(name);
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

// Beyond the 260 characters of a plain Win32 path. The test reaches its own
// files with "\\?\" in front; the update gets the path as a user types it.
TEST(WindowsTargetFile, UpdatesAFileWithALongPath) {
    TempDir dir;
    std::wstring folder = L"\\\\?\\" + dir.path().wstring();
    std::vector<std::wstring> folders;
    for (int depth = 0; depth < 6; ++depth) {
        folder += L"\\" + std::wstring(60, static_cast<wchar_t>(L'a' + depth));
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << ::GetLastError();
        folders.push_back(folder);
    }
    const fs::path reachable = folder + L"\\Corvane.exe";
    const std::string typed = reachable.string().substr(4);
    ASSERT_GT(typed.size(), 300u);
    WriteFileBytes(reachable, MakeUnpatchedImage());

    EXPECT_EQ(OutcomeOfUpdate(typed), kEndProgram);
    EXPECT_TRUE(ReadFileBytes(reachable) == MakePatchedImage());
    EXPECT_THAT(NamesIn(folder), ElementsAre(L"Corvane.exe"));
    // Nothing made or moved outside the file's own folder.
    EXPECT_THAT(NamesIn(L"\\\\?\\" + dir.path().wstring()), ElementsAre(std::wstring(60, L'a')));
    for (std::size_t depth = 0; depth + 1 < folders.size(); ++depth) {
        EXPECT_THAT(NamesIn(folders[depth]),
                    ElementsAre(std::wstring(60, static_cast<wchar_t>(L'a' + depth + 1))))
            << "in folder " << depth + 1;
    }

    ::DeleteFileW(reachable.c_str());
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        ::RemoveDirectoryW(it->c_str());
    }
}

TEST(WindowsTargetFile, OthersMayReadButNotChangeTheFileWhileItIsOpen) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    std::optional<TargetFile> file = TargetFile::Open(program.string());
    ASSERT_TRUE(file.has_value());

    EXPECT_TRUE(ReadFileBytes(program) == MakeUnpatchedImage());
    const HANDLE writer = ::CreateFileW(program.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "another program could write it";
    if (writer != INVALID_HANDLE_VALUE) {
        ::CloseHandle(writer);
    }
    EXPECT_FALSE(::MoveFileExW(program.c_str(), (dir / "Other.exe").c_str(), 0))
        << "another program could rename it";
    EXPECT_FALSE(::DeleteFileW(program.c_str())) << "another program could delete it";
}

// A file that another program holds open for writing cannot be opened: an
// invalid path, and once that program lets it go, the next try updates it.
TEST(WindowsTargetFile, AFileInUseByAWriterIsAnInvalidPathUntilItIsLetGo) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    const HANDLE writer = ::CreateFileW(program.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);

    const std::string outcome = OutcomeOfUpdate(program);
    ::CloseHandle(writer);

    EXPECT_EQ(outcome, kShowInvalidPath);
    EXPECT_TRUE(ReadFileBytes(program) == MakeUnpatchedImage());
    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
}

// Between reading and replacing, the folder is renamed and another file put
// where the program file was: the other file must not be replaced.
TEST(WindowsTargetFile, RefusesToReplaceAnotherFileThanTheOneItRead) {
    TempDir dir;
    const fs::path folder = dir / "Corvane";
    fs::create_directory(folder);
    const fs::path program = folder / "Corvane.exe";
    WriteFileBytes(program, MakeUnpatchedImage());

    std::optional<TargetFile> file = TargetFile::Open(program.string());
    ASSERT_TRUE(file.has_value());
    const corvane::FileContent content = file->Content();
    if (!::MoveFileExW(folder.c_str(), (dir / "Moved").c_str(), 0)) {
        GTEST_SKIP() << "the system does not let a folder with an open file be renamed, so "
                        "the name cannot change under the update here";
    }
    fs::create_directory(folder);
    const std::string other = MakeProgramImage(4096, {});
    WriteFileBytes(program, other);

    try {
        file->Replace(content, {});
        ADD_FAILURE() << "replaced another file";
    } catch (const UpdateFailure& failure) {
        EXPECT_EQ(failure.reason(), "The file was replaced by another while it was being updated");
    }
    EXPECT_TRUE(ReadFileBytes(program) == other);
    EXPECT_THAT(EntriesOf(folder), ElementsAre("Corvane.exe")) << "something left beside it";
    EXPECT_TRUE(ReadFileBytes(dir / "Moved" / "Corvane.exe") == MakeUnpatchedImage());
}

std::optional<std::wstring> IdentityOf(const fs::path& path) {
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known =
        file != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(file, &information);
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
    }
    if (!known) {
        return std::nullopt;
    }
    return std::to_wstring(information.dwVolumeSerialNumber) + L":" +
           std::to_wstring(information.nFileIndexHigh) + L":" +
           std::to_wstring(information.nFileIndexLow);
}

// The small disk that CTest mounts when run as root (a 64 KiB tmpfs), as
// Wine names it; none when there is none.
std::optional<fs::path> SmallDisk() {
    const char* const disk = std::getenv("CORVANE_SMALL_DISK");
    if (disk == nullptr || !fs::is_directory(disk)) {
        return std::nullopt;
    }
    std::wstring folder;
    for (const char c : std::string(disk)) {
        folder.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
    }
    return fs::path(folder);
}

// On a disk with room for the file but not for a copy, only the changed
// bytes are written into the file itself: the same file, patched.
TEST(WindowsTargetFile, UpdatesInPlaceWhenTheDiskHasNoRoomForACopy) {
    const std::optional<fs::path> folder = SmallDisk();
    if (!folder) {
        GTEST_SKIP() << "no small disk (CTest mounts one when run as root)";
    }
    // 40 KiB of a 64 KiB disk: the copy cannot fit beside it.
    const auto english = WideSearchTexts();
    const auto dutch = WideReplacementTexts();
    const std::size_t size = 40 * 1024;
    const std::size_t offsets[] = {100, 10000, 20000, size - 200};
    static_assert(std::size(offsets) == kPatchRowCount, "one offset a row");
    std::vector<Placement> before;
    std::vector<Placement> after;
    for (std::size_t row = 0; row < kPatchRowCount; ++row) {
        before.push_back({offsets[row], english[row]});
        after.push_back({offsets[row], dutch[row]});
    }
    const ProgramFolder dir(*folder, MakeProgramImage(size, before));
    const fs::path program = dir.program();
    const std::optional<std::wstring> identity = IdentityOf(program);
    ASSERT_TRUE(identity.has_value());

    const std::string outcome = OutcomeOfUpdate(program);
    const std::string bytes = ReadFileBytes(program);
    const auto entries = EntriesOf(program.parent_path());
    const auto identityAfter = IdentityOf(program);

    EXPECT_EQ(outcome, kEndProgram);
    EXPECT_TRUE(bytes == MakeProgramImage(size, after));
    EXPECT_THAT(entries, ElementsAre("Corvane.exe")) << "something left beside it";
    EXPECT_EQ(identityAfter, identity) << "not updated in place";
}

// Makes this program's own calls of kernel32's WriteFile on one file fail
// after the first skip of them, for as long as it lives: a disk that starts
// refusing writes part way, which no file system here does on demand. The
// program's import of WriteFile is pointed at a stand-in.
class WritesRefused {
public:
    WritesRefused(const fs::path& file, int skip, int failures) {
        const HANDLE handle = ::CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, 0, nullptr);
        BY_HANDLE_FILE_INFORMATION information{};
        if (handle != INVALID_HANDLE_VALUE && ::GetFileInformationByHandle(handle, &information)) {
            target_ = information;
        }
        if (handle != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle);
        }
        skip_ = skip;
        failures_ = failures;
        refused_ = 0;
        slot_ = ImportSlot("kernel32.dll", "WriteFile");
        if (slot_ != nullptr) {
            real_ = reinterpret_cast<WriteFileFunction*>(
                Exchange(slot_, reinterpret_cast<void*>(&RefusingWriteFile)));
        }
    }
    ~WritesRefused() {
        if (slot_ != nullptr) {
            Exchange(slot_, reinterpret_cast<void*>(real_));
        }
    }
    WritesRefused(const WritesRefused&) = delete;
    WritesRefused& operator=(const WritesRefused&) = delete;

    bool armed() const { return slot_ != nullptr && target_.has_value(); }
    static int refused() { return refused_; }

private:
    using WriteFileFunction = BOOL WINAPI(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);

    // Where this program keeps the address of function imported from dll.
    static void** ImportSlot(const char* dll, const char* function) {
        auto* const base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& imports =
            nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto* entry =
                 reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
             entry->Name != 0; ++entry) {
            if (::lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) {
                continue;
            }
            auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
            for (; names->u1.AddressOfData != 0; ++names, ++slots) {
                if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                    continue;
                }
                const auto* byName =
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
                if (std::string_view(reinterpret_cast<const char*>(byName->Name)) == function) {
                    return reinterpret_cast<void**>(&slots->u1.Function);
                }
            }
        }
        return nullptr;
    }

    static void* Exchange(void** slot, void* function) {
        DWORD protection = 0;
        ::VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
        void* const previous = *slot;
        *slot = function;
        ::VirtualProtect(slot, sizeof *slot, protection, &protection);
        return previous;
    }

    static bool IsTarget(HANDLE file) {
        BY_HANDLE_FILE_INFORMATION information{};
        return target_ && ::GetFileInformationByHandle(file, &information) &&
               information.dwVolumeSerialNumber == target_->dwVolumeSerialNumber &&
               information.nFileIndexHigh == target_->nFileIndexHigh &&
               information.nFileIndexLow == target_->nFileIndexLow;
    }

    static BOOL WINAPI RefusingWriteFile(HANDLE file, LPCVOID data, DWORD count, LPDWORD written,
                                         LPOVERLAPPED at) {
        if (IsTarget(file)) {
            if (skip_ > 0) {
                --skip_;
            } else if (failures_ != 0) {
                failures_ -= failures_ > 0 ? 1 : 0;
                ++refused_;
                ::SetLastError(ERROR_IO_DEVICE);
                return FALSE;
            }
        }
        return real_(file, data, count, written, at);
    }

    static inline std::optional<BY_HANDLE_FILE_INFORMATION> target_;
    static inline int skip_ = 0;
    static inline int failures_ = 0;
    static inline int refused_ = 0;
    static inline WriteFileFunction* real_ = nullptr;
    void** slot_ = nullptr;
};

struct InPlaceWriteFault {
    const char* name;
    int failures; // after the first write; all when negative
    bool restored;
};

void PrintTo(const InPlaceWriteFault& fault, std::ostream* out) {
    *out << fault.name;
}

class InPlaceWritesRefused : public ::testing::TestWithParam<InPlaceWriteFault> {};

// An update in place on a disk that refuses writes after the first: the
// changed bytes get their old ones back, and the report says the file is
// unchanged only when every one of those writes and their flush succeeded.
TEST_P(InPlaceWritesRefused, AreReportedAsTheyLeftTheFile) {
    const std::optional<fs::path> folder = SmallDisk();
    if (!folder) {
        GTEST_SKIP() << "no small disk (CTest mounts one when run as root)";
    }
    // 40 KiB of a 64 KiB disk: the copy cannot fit beside it.
    const std::size_t size = 40 * 1024;
    const auto image = [size](const std::vector<std::string>& texts) {
        return MakeProgramImage(
            size, {{100, texts[0]}, {10000, texts[1]}, {20000, texts[2]}, {size - 200, texts[3]}});
    };
    const std::string english = image(WideSearchTexts());
    const ProgramFolder dir(*folder, english);
    const fs::path program = dir.program();

    std::string report;
    int refused = 0;
    {
        WritesRefused writes(program, 1, GetParam().failures);
        if (!writes.armed()) {
            GTEST_SKIP() << "this program's import of WriteFile cannot be replaced";
        }
        RecordingNotifier notifier;
        report = corvane::PerformUpdateOrReport(program.string(), notifier).value_or("no report");
        refused = WritesRefused::refused();
    }
    const std::string bytes = ReadFileBytes(program);
    const auto entries = EntriesOf(program.parent_path());

    EXPECT_GT(refused, 0) << "no write was refused";
    EXPECT_THAT(report, StartsWith("Could not write the changes into the file \"" +
                                   program.string() + "\": "));
    if (GetParam().restored) {
        EXPECT_THAT(report, ::testing::EndsWith("The file has not been changed."));
        EXPECT_TRUE(bytes == english);
    } else {
        EXPECT_THAT(report, ::testing::EndsWith("The file may be partly changed: restore it "
                                                "from the program's installer."));
        std::vector<std::string> partly = WideSearchTexts();
        partly[0] = WideReplacementTexts()[0];
        EXPECT_TRUE(bytes == image(partly));
    }
    EXPECT_THAT(entries, ElementsAre("Corvane.exe")) << "something left beside it";
}

INSTANTIATE_TEST_SUITE_P(WindowsTargetFile, InPlaceWritesRefused,
                         ::testing::Values(InPlaceWriteFault{"SecondWriteRefusedOnce", 1, true},
                                           InPlaceWriteFault{"EveryWriteAfterTheFirstRefused", -1,
                                                             false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The DACL of a file in SDDL, or none where the system keeps no ACLs.
std::optional<std::wstring> DaclOf(const fs::path& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    wchar_t* text = nullptr;
    std::optional<std::wstring> dacl;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(
            descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
        dacl = text;
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return dacl;
}

bool SetDacl(const fs::path& path, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                                nullptr)) {
        return false;
    }
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    const DWORD result =
        ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                nullptr, nullptr, dacl, nullptr);
    ::LocalFree(descriptor);
    return result == ERROR_SUCCESS;
}

TEST(WindowsTargetFile, KeepsTheFilesAcl) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    // Full control for administrators and the system, reading for everyone.
    const wchar_t* const kDacl = L"D:P(A;;FA;;;BA)(A;;FA;;;SY)(A;;FR;;;WD)";
    if (!SetDacl(program, kDacl)) {
        GTEST_SKIP() << "the system does not let this file have an ACL of its own";
    }
    const std::optional<std::wstring> before = DaclOf(program);
    if (!before || before->find(L"(A;;FR;;;WD)") == std::wstring::npos) {
        GTEST_SKIP() << "the system does not keep the ACL that was set on the file";
    }

    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);

    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    const std::optional<std::wstring> after = DaclOf(program);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(*after, *before);
}

struct KeptAttributes {
    const char* name;
    DWORD attributes;
};

void PrintTo(const KeptAttributes& row, std::ostream* out) {
    *out << row.name;
}

class AttributesOfTheFile : public ::testing::TestWithParam<KeptAttributes> {};

// A file copied from a CD-ROM is read-only: it is updated all the same, and
// keeps that attribute and the others it has.
TEST_P(AttributesOfTheFile, AreKeptByTheUpdate) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    const DWORD kept = GetParam().attributes;
    ASSERT_TRUE(::SetFileAttributesW(program.c_str(), kept));
    if ((::GetFileAttributesW(program.c_str()) & kept) != kept) {
        GTEST_SKIP() << "the file system does not store these attributes";
    }

    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);

    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    EXPECT_EQ(::GetFileAttributesW(program.c_str()) & kept, kept);
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe")) << "something left beside it";
}

INSTANTIATE_TEST_SUITE_P(
    WindowsTargetFile, AttributesOfTheFile,
    ::testing::Values(
        KeptAttributes{"ReadOnly", FILE_ATTRIBUTE_READONLY},
        KeptAttributes{"HiddenArchive", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE},
        KeptAttributes{"ReadOnlyHiddenSystem",
                       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}),
    [](const auto& info) { return std::string(info.param.name); });

// The update renames a new file over the name it was given: another name
// of the file (a hard link) keeps the old content, as on Linux.
TEST(WindowsTargetFile, AHardLinksOtherNameKeepsTheOldContent) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    const fs::path other = dir / "Other.exe";
    if (!::CreateHardLinkW(other.c_str(), program.c_str(), nullptr)) {
        GTEST_SKIP() << "the file system makes no hard links: " << ::GetLastError();
    }

    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);

    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    EXPECT_TRUE(ReadFileBytes(other) == MakeUnpatchedImage());
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe", "Other.exe"));
}

// The owner, the group and the DACL of a file in SDDL, control flags
// (protected, inherited) included.
std::optional<std::wstring> SecurityOf(const fs::path& path) {
    constexpr SECURITY_INFORMATION kParts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, kParts, nullptr, nullptr, nullptr,
                                nullptr, &descriptor) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    wchar_t* text = nullptr;
    std::optional<std::wstring> sddl;
    if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, kParts,
                                                               &text, nullptr)) {
        sddl = text;
        ::LocalFree(text);
    }
    ::LocalFree(descriptor);
    return sddl;
}

// The whole security descriptor that can be read (owner, group, DACL) is
// the same after the update: a file only its owner may use stays so (under
// Wine: mode 0600 as Windows sees it).
TEST(WindowsTargetFile, KeepsTheFilesOwnerGroupAndAclExactly) {
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path program = dir.program();
    const std::optional<std::wstring> made = SecurityOf(program);
    ASSERT_TRUE(made.has_value());
    // Full control for the owner, none for anyone else.
    const std::wstring owner = made->substr(2, made->find(L"G:") - 2);
    if (!SetDacl(program, (L"D:P(A;;FA;;;" + owner + L")").c_str())) {
        GTEST_SKIP() << "the system does not let this file have an ACL of its own";
    }
    const std::optional<std::wstring> before = SecurityOf(program);
    ASSERT_TRUE(before.has_value());

    EXPECT_EQ(OutcomeOfUpdate(program), kEndProgram);

    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    EXPECT_EQ(SecurityOf(program), before);
}

// Another program holds the file for reading and lets others only read it,
// on a disk with no room for a copy: the update in place cannot open the
// file for writing, and the report names the sharing violation, not the
// full disk.
TEST(WindowsTargetFile, AnUpdateInPlaceOfAFileHeldByAnotherProgramNamesTheSharingViolation) {
    const std::optional<fs::path> folder = SmallDisk();
    if (!folder) {
        GTEST_SKIP() << "no small disk (CTest mounts one when run as root)";
    }
    const std::size_t size = 40 * 1024;
    const std::string english = MakeProgramImage(size, {{100, WideSearchTexts()[0]},
                                                        {10000, WideSearchTexts()[1]},
                                                        {20000, WideSearchTexts()[2]},
                                                        {size - 200, WideSearchTexts()[3]}});
    const ProgramFolder dir(*folder, english);
    const fs::path program = dir.program();
    const HANDLE reader = ::CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);

    const std::string outcome = OutcomeOfUpdate(program);
    ::CloseHandle(reader);

    wchar_t* words = nullptr;
    ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, ERROR_SHARING_VIOLATION, 0, reinterpret_cast<wchar_t*>(&words), 0, nullptr);
    std::wstring sharing = words != nullptr ? words : L"";
    ::LocalFree(words);
    sharing = sharing.substr(0, sharing.find_last_not_of(L"\r\n. ") + 1);
    EXPECT_EQ(outcome, program.string() + "|write the changes into the file|" +
                           std::string(sharing.begin(), sharing.end()));
    EXPECT_TRUE(ReadFileBytes(program) == english);
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe")) << "something left beside it";
}

// The job this process runs in holds it to a memory limit while the object
// lives; the limit is lifted again at the end (a process never leaves its job).
class ProcessMemoryLimit {
public:
    explicit ProcessMemoryLimit(SIZE_T bytes) : job_(::CreateJobObjectW(nullptr, nullptr)) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
        limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
        limit.ProcessMemoryLimit = bytes;
        applied_ = job_ != nullptr &&
                   ::SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limit,
                                             sizeof limit) &&
                   ::AssignProcessToJobObject(job_, ::GetCurrentProcess());
    }
    ~ProcessMemoryLimit() {
        if (job_ != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION none{};
            ::SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &none, sizeof none);
            ::CloseHandle(job_);
        }
    }
    ProcessMemoryLimit(const ProcessMemoryLimit&) = delete;
    ProcessMemoryLimit& operator=(const ProcessMemoryLimit&) = delete;

    // Whether the process is under the limit, as the system reports it back.
    bool InForce() const {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION reported{};
        return applied_ &&
               ::QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &reported,
                                           sizeof reported, nullptr) &&
               (reported.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_PROCESS_MEMORY) != 0;
    }

private:
    HANDLE job_;
    bool applied_ = false;
};

// Under a job's memory limit, a file larger than the limit is updated: it is
// read and copied a piece at a time.
TEST(WindowsTargetFile, UnderAJobsMemoryLimitAFileLargerThanItIsUpdated) {
    const ProcessMemoryLimit limit(SIZE_T{512} << 20);
    if (!limit.InForce()) {
        GTEST_SKIP() << "the system keeps no memory limit for a job (Wine does not)";
    }
    const ProgramFolder dir(MakeUnpatchedImage());
    const fs::path large = dir.program();
    fs::resize_file(large, std::uintmax_t{1} << 30);

    EXPECT_EQ(OutcomeOfUpdate(large), kEndProgram);
    EXPECT_EQ(fs::file_size(large), std::uintmax_t{1} << 30);
    EXPECT_THAT(EntriesOf(dir.path()), ElementsAre("Corvane.exe"));
}

// The most this process has held at once, as the system reports it; 0 when
// it does not.
std::uint64_t PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)
               ? counters.PeakWorkingSetSize
               : 0;
}

// The file is read and copied a piece at a time: updating a file of 192 MiB
// with its texts at the end raises the process's peak by a few megabytes,
// not by the file's size.
TEST(WindowsTargetFile, AnUpdateOfALargeFileHoldsAFewMegabytesOfIt) {
    constexpr std::uint64_t kSize = std::uint64_t{192} << 20;
    const std::string image = MakeUnpatchedImage();
    const ProgramFolder dir("");
    const fs::path large = dir.program();
    fs::resize_file(large, kSize - image.size());
    {
        std::ofstream out(large, std::ios::binary | std::ios::app);
        out << image;
    }
    const std::uint64_t before = PeakWorkingSet();
    if (before == 0) {
        GTEST_SKIP() << "the system reports no peak working set";
    }

    EXPECT_EQ(OutcomeOfUpdate(large), kEndProgram);

    EXPECT_LE(PeakWorkingSet(), before + (std::uint64_t{32} << 20))
        << "peak before the update " << (before >> 20) << " MiB";
    EXPECT_EQ(fs::file_size(large), kSize);
    std::ifstream in(large, std::ios::binary);
    in.seekg(-static_cast<std::streamoff>(image.size()), std::ios::end);
    std::string tail(image.size(), '\0');
    in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
    EXPECT_TRUE(tail == MakePatchedImage());
}

} // namespace
