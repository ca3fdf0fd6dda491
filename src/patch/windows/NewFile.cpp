// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The new file: made beside the program file under a temporary name, given
// the content and everything the program file has, and removed again unless
// it takes the program file's name.
#include "patch/FileLayer.h"
#include "patch/windows/WindowsFileLayer.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace corvane::windows {

NewFile::NewFile(const std::wstring& folder) {
    for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
        const std::string name = TemporaryName(); // letters and digits only
        name_ = folder + L"\\" + std::wstring(name.begin(), name.end());
        // Without sharing: no other program opens it while it lives. DELETE
        // for the rename and the removal through the handle, READ_CONTROL,
        // WRITE_DAC and WRITE_OWNER to give it the program file's security.
        // WRITE_OWNER only where the folder's ACL gives it to the maker of
        // a file: without it, the new file may keep the owner it gets.
        for (const DWORD owner : {DWORD{WRITE_OWNER}, DWORD{0}}) {
            file_.reset(::CreateFileW(name_.c_str(),
                                      GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC | owner, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            error_ = file_ ? ERROR_SUCCESS : ::GetLastError();
            if (error_ != ERROR_ACCESS_DENIED) {
                break;
            }
        }
        if (error_ != ERROR_FILE_EXISTS && error_ != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
}

NewFile::~NewFile() {
    if (file_ && !released_) {
        Discard();
    }
}

namespace {

// Writes content into file a piece at a time (kContentPiece): the file is
// never held whole. False with the error of the write.
bool CopyContent(HANDLE file, const FileContent& content) {
    std::vector<char> piece(
        static_cast<std::size_t>(std::min<std::uint64_t>(kContentPiece, content.size())));
    for (std::uint64_t copied = 0; copied < content.size();) {
        const auto count = static_cast<std::size_t>(
            std::min<std::uint64_t>(piece.size(), content.size() - copied));
        const std::span<char> bytes(piece.data(), count);
        content.Read(bytes, copied);
        if (!WriteAll(file, bytes, copied)) {
            return false;
        }
        copied += count;
    }
    return true;
}

} // namespace

void NewFile::Discard() {
    FILE_DISPOSITION_INFO dispose{};
    dispose.DeleteFile = TRUE;
    // (void): one that cannot be removed is a leftover, which the next
    // update removes.
    (void)::SetFileInformationByHandle(file_.get(), FileDispositionInfo, &dispose, sizeof dispose);
    file_.reset();
}

DWORD MakeNewFile(NewFile& newFile, HANDLE readable, const ReadFileFacts& facts,
                  const std::wstring& name, const FileContent& content, UpdateStep& failedStep,
                  std::string& notKept) {
    failedStep = UpdateStep::Create;
    if (newFile.error() != ERROR_SUCCESS) {
        return newFile.error();
    }
    failedStep = UpdateStep::Write;
    if (!CopyContent(newFile.get(), content)) {
        return ::GetLastError();
    }
    failedStep = UpdateStep::Create;
    notKept = CopySecurity(readable, newFile.get());
    if (!notKept.empty()) {
        return kSecurityNotKept;
    }
    if (const DWORD error = CopyStreams(name, newFile.name())) {
        return error;
    }
    // Read-only comes last, once the new file holds the name (Swap.cpp).
    constexpr DWORD kCopied = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                              FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (!SetAttributes(newFile.get(), facts.attributes & kCopied, &facts.created)) {
        return ::GetLastError();
    }
    return ERROR_SUCCESS;
}

} // namespace corvane::windows
