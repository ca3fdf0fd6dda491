// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The update in place on Windows: only the changed bytes written into the
// program file itself, for where no new file can take its place.
#include "patch/FileLayer.h"
#include "patch/windows/WindowsFileLayer.h"

namespace corvane::windows {

namespace {

// The old bytes are read through the handle that read the file, which is
// then closed (it shares no writing, not even with ourselves) before the
// file is opened again for writing by its name, and that handle is checked
// to be on the file that was read.
class FileInPlace final : public InPlaceFile {
public:
    FileInPlace(UniqueHandle& readHandle, const std::wstring& name, const FileIdentity& identity,
                const std::string& path)
        : readHandle_(readHandle), name_(name), identity_(identity), path_(path) {}

    SystemError ReadAt(std::span<char> bytes, std::uint64_t offset) override {
        return windows::ReadAt(readHandle_.get(), bytes, offset) ? ERROR_SUCCESS : ::GetLastError();
    }

    Opening OpenForWriting() override {
        readHandle_.reset();
        writable_.reset(::CreateFileW(name_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!writable_) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
                // Another program holds the file: that, not why no copy
                // could be made, is what the user can change.
                Fail(path_, UpdateStep::WriteInPlace, error);
            }
            return Opening::MayNotWrite;
        }
        return IdentityOf(writable_.get()) == identity_ ? Opening::Opened : Opening::Replaced;
    }

    SystemError WriteAt(std::span<const char> bytes, std::uint64_t offset) override {
        return WriteAll(writable_.get(), bytes, offset) ? ERROR_SUCCESS : ::GetLastError();
    }

    SystemError Sync() override {
        return ::FlushFileBuffers(writable_.get()) ? ERROR_SUCCESS : ::GetLastError();
    }

    // The Windows file layer keeps no record: it would need a named stream,
    // which FAT lacks and which Wine makes a file of its own beside the
    // program ("Corvane.exe:name"). The update in place goes ahead only
    // where a run without a record cannot be misled.
    SystemError KeepRecord(std::string_view) override { return ERROR_NOT_SUPPORTED; }
    void DropRecord() override {}

private:
    UniqueHandle& readHandle_;
    const std::wstring& name_;
    const FileIdentity& identity_;
    const std::string& path_;
    UniqueHandle writable_;
};

} // namespace

bool WriteInPlace(UniqueHandle& readHandle, const std::wstring& name, const FileIdentity& identity,
                  std::span<const char> content, std::span<const ChangedSpan> changes,
                  const std::string& path) {
    FileInPlace file(readHandle, name, identity, path);
    return UpdateInPlace(file, content, changes, path);
}

} // namespace corvane::windows
