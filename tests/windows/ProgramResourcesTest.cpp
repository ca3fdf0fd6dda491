// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// What the Windows program's file tells Windows before it runs: its icon in
// every size, its version, and its manifest.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>
#include <windows.h>

using ::testing::HasSubstr;

namespace {

std::wstring ProgramPath() {
    std::wstring exe = L"Z:";
    for (char c : std::string(CORVANE_PROGRAM_EXE)) {
        exe.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(c));
    }
    return exe;
}

// The program's file, loaded for its resources only.
class ProgramResources : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = ::LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                   LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << ::GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr) {
            ::FreeLibrary(module_);
        }
    }
    // The manifest as Windows reads it before the program starts; empty if none.
    std::string Manifest() const {
        const HRSRC found = ::FindResourceW(module_, MAKEINTRESOURCEW(1), RT_MANIFEST);
        if (found == nullptr) {
            ADD_FAILURE() << "no manifest";
            return {};
        }
        const auto* data = static_cast<const char*>(::LockResource(::LoadResource(module_, found)));
        return std::string(data, ::SizeofResource(module_, found));
    }
    HMODULE module_ = nullptr;
};

class IconSize : public ProgramResources, public ::testing::WithParamInterface<int> {};

TEST_P(IconSize, IsThereInTheDrawingsColours) {
    const int size = GetParam();
    const auto icon =
        static_cast<HICON>(::LoadImageW(module_, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(::GetIconInfo(icon, &info));
    BITMAP bitmap{};
    ::GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, size);
    EXPECT_EQ(bitmap.bmHeight, size);
    // The middle of the icon is in the white band; a corner is transparent.
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = size;
    format.bmiHeader.biHeight = -size;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    std::vector<DWORD> pixels(static_cast<std::size_t>(size * size));
    const HDC dc = ::CreateCompatibleDC(nullptr);
    ::GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(size), pixels.data(), &format,
                DIB_RGB_COLORS);
    ::DeleteDC(dc);
    EXPECT_EQ(pixels[static_cast<std::size_t>(size / 2 * size + size / 2)] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(pixels[0] >> 24, 0u) << "the corner is not transparent";
    ::DeleteObject(info.hbmColor);
    ::DeleteObject(info.hbmMask);
    ::DestroyIcon(icon);
}

INSTANTIATE_TEST_SUITE_P(ProgramResources, IconSize, ::testing::Values(16, 32, 48, 256));

std::wstring VersionString(const std::vector<BYTE>& block, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) {
        return {};
    }
    return std::wstring(value, length > 0 ? length - 1 : 0);
}

TEST(ProgramVersion, NamesTheProductItsVersionAndTheCopyrightHolderOfLicense) {
    const std::wstring path = ProgramPath();
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    EXPECT_EQ(VersionString(block, L"ProductName"), L"Corvane 2000 Dutch Language Patch");
    EXPECT_EQ(VersionString(block, L"FileDescription"), L"Corvane 2000 Dutch Language Patch");
    EXPECT_EQ(VersionString(block, L"ProductVersion"), CORVANE_VERSION);
    EXPECT_EQ(VersionString(block, L"OriginalFilename"), L"corvane-dutch-patch.exe");
    // The holder of LICENSE's copyright line, the same as the package's.
    EXPECT_EQ(VersionString(block, L"CompanyName"),
              L"The Corvane 2000 Dutch Language Patch authors");
    EXPECT_EQ(VersionString(block, L"LegalCopyright"),
              L"Copyright (c) 2026 The Corvane 2000 Dutch Language Patch authors");
}

TEST_F(ProgramResources, TheManifestAsksForAnAdministratorAndIsDpiAware) {
    const std::string manifest = Manifest();
    EXPECT_THAT(manifest, HasSubstr("level=\"requireAdministrator\""));
    EXPECT_THAT(manifest, HasSubstr(">PerMonitorV2</dpiAwareness>"));
    EXPECT_THAT(manifest, HasSubstr(">true/pm</dpiAware>"));
    EXPECT_THAT(manifest,
                HasSubstr("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""));
    // The program's identity names the architecture it is built for, as the
    // tests are (the common controls take any: "*").
    EXPECT_THAT(manifest, HasSubstr(std::string("processorArchitecture=\"") +
                                    (sizeof(void*) == 8 ? "amd64" : "x86") + "\""));
}

// Each Windows from 7 on finds its own entry; without it, it would treat the
// program as written for an older version.
struct SupportedOs {
    const char* windows;
    const char* id;
};

void PrintTo(const SupportedOs& os, std::ostream* out) {
    *out << os.windows;
}

class SupportedWindows : public ProgramResources,
                         public ::testing::WithParamInterface<SupportedOs> {};

TEST_P(SupportedWindows, HasItsEntryInTheManifest) {
    EXPECT_THAT(Manifest(), HasSubstr(std::string("<supportedOS Id=\"") + GetParam().id + "\"/>"));
}

INSTANTIATE_TEST_SUITE_P(
    ProgramResources, SupportedWindows,
    ::testing::Values(SupportedOs{"Windows7", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"},
                      SupportedOs{"Windows8", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"},
                      SupportedOs{"Windows81", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}"},
                      SupportedOs{"Windows10And11", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}),
    [](const ::testing::TestParamInfo<SupportedOs>& info) { return info.param.windows; });

} // namespace
