// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The update in place on Windows: only the changed bytes written into the
// program file itself, for where no new file can take its place.
#include "patch/FileLayer.h"
#include "patch/windows/WindowsFileLayer.h"

namespace corvane::windows {

namespace {

// The old bytes are read through the handle that read the file, which is
// then replaced (it shares no writing, not even with ourselves) by one opened
// again by the file's name to read and write, checked to be on the file that
// was read: the file's content is read through it from then on.
class FileInPlace final : public InPlaceFile {
public:
    FileInPlace(UniqueHandle& file, const std::wstring& name, const FileIdentity& identity,
                const std::string& path)
        : file_(file), name_(name), identity_(identity), path_(path) {}

    SystemError ReadAt(std::span<char> bytes, std::uint64_t offset) override {
        return windows::ReadAt(file_.get(), bytes, offset) ? ERROR_SUCCESS : ::GetLastError();
    }

    Opening OpenForWriting() override {
        file_.reset();
        file_.reset(::CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file_) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
                // Another program holds the file: that, not why no copy
                // could be made, is what the user can change.
                Fail(path_, UpdateStep::WriteInPlace, error);
            }
            return Opening::MayNotWrite;
        }
        if (IdentityOf(file_.get()) != identity_) {
            file_.reset(); // never read nor written
            return Opening::Replaced;
        }
        return Opening::Opened;
    }

    SystemError WriteAt(std::span<const char> bytes, std::uint64_t offset) override {
        return WriteAll(file_.get(), bytes, offset) ? ERROR_SUCCESS : ::GetLastError();
    }

    SystemError Sync() override {
        return ::FlushFileBuffers(file_.get()) ? ERROR_SUCCESS : ::GetLastError();
    }

    // The Windows file layer keeps no record: it would need a named stream,
    // which FAT lacks and which Wine makes a file of its own beside the
    // program ("Corvane.exe:name"). The update in place goes ahead only
    // where a run without a record cannot be misled.
    SystemError KeepRecord(std::string_view) override { return ERROR_NOT_SUPPORTED; }
    void DropRecord() override {}

private:
    UniqueHandle& file_;
    const std::wstring& name_;
    const FileIdentity& identity_;
    const std::string& path_;
};

} // namespace

bool WriteInPlace(UniqueHandle& file, const std::wstring& name, const FileIdentity& identity,
                  const FileContent& content, std::span<const ChangedSpan> changes,
                  const std::string& path) {
    FileInPlace inPlace(file, name, identity, path);
    return UpdateInPlace(inPlace, content, changes, path);
}

} // namespace corvane::windows
