// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The Program Files folders, as SHGetKnownFolderPath names them.
#include "ui/win32/ProgramFilesFolders.h"

#include "patch/windows/Utf16.h"

#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

namespace corvane {
namespace {

void AddKnownFolder(const KNOWNFOLDERID& id, std::vector<std::string>& folders) {
    PWSTR path = nullptr;
    // Only asks where the folder is: nothing is made or checked.
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path))) {
        folders.push_back(ToUtf8(path));
    }
    // Freed on failure too.
    ::CoTaskMemFree(path);
}

} // namespace

std::vector<std::string> ProgramFilesFolders() {
    std::vector<std::string> folders;
    AddKnownFolder(FOLDERID_ProgramFilesX86, folders);
    AddKnownFolder(FOLDERID_ProgramFiles, folders);
    return folders;
}

} // namespace corvane
