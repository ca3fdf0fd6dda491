// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// What the file layer does alike on every platform, around the platform's own steps.
#include "FileLayer.h"

#include "InPlaceRecord.h"
#include "PatchTable.h"
#include "TargetFile.h"
#include "UpdateFailure.h"

#include <random>
#include <vector>

namespace corvane {

std::optional<TargetFile> TargetFile::Open(const std::string& path) {
    // A NUL would silently name a shorter path.
    if (path.empty() || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return OpenPath(path);
}

FileContent TargetFile::Content() {
    std::uint64_t size = 0;
    if (const SystemError error = LengthNow(size)) {
        throw UpdateFailure(path(), UpdateStep::Read, SystemReason(error));
    }
    return FileContent(size, [this](std::span<char> bytes, std::uint64_t offset) {
        while (!bytes.empty()) {
            const ReadCount read = ReadSomeAt(bytes, offset);
            if (read.error != 0) {
                throw UpdateFailure(path(), UpdateStep::Read, SystemReason(read.error));
            }
            if (read.count == 0) {
                throw UpdateFailure(path(), UpdateStep::Read, std::string(kBecameShorterReason));
            }
            bytes = bytes.subspan(read.count);
            offset += read.count;
        }
    });
}

void TargetFile::RequireLength(std::uint64_t size) {
    std::uint64_t now = 0;
    if (const SystemError error = LengthNow(now)) {
        throw UpdateFailure(path(), UpdateStep::Read, SystemReason(error));
    }
    if (now != size) {
        throw UpdateFailure(path(), UpdateStep::Read,
                            std::string(now < size ? kBecameShorterReason : kGrewReason));
    }
}

namespace {

constexpr std::size_t kTemporaryLetters = 8;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

} // namespace

std::string TemporaryName() {
    static std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string name(kTemporaryPrefix);
    for (std::size_t i = 0; i < kTemporaryLetters; ++i) {
        name.push_back(kLetters[pick(random)]);
    }
    return name;
}

bool IsTemporaryName(std::string_view name) {
    return name.size() == kTemporaryPrefix.size() + kTemporaryLetters &&
           name.starts_with(kTemporaryPrefix) &&
           name.find_first_not_of(kLetters, kTemporaryPrefix.size()) == std::string_view::npos;
}

bool UpdateInPlace(InPlaceFile& file, const FileContent& content,
                   std::span<const ChangedSpan> changes, const std::string& path) {
    // The spans' old bytes, one after the other, read from the file that was
    // read (on Windows only possible before it is opened for writing).
    std::vector<char> old;
    for (const ChangedSpan& change : changes) {
        const std::size_t at = old.size();
        old.resize(at + change.length);
        if (const SystemError error =
                file.ReadAt(std::span<char>(old).subspan(at, change.length), change.offset)) {
            throw UpdateFailure(path, UpdateStep::WriteInPlace, SystemReason(error));
        }
    }
    // And their new bytes, read before the file is opened for writing.
    std::vector<std::string> updated;
    for (const ChangedSpan& change : changes) {
        updated.push_back(content.Read(change.offset, change.length));
    }
    switch (file.OpenForWriting()) {
    case InPlaceFile::Opening::Opened:
        break;
    case InPlaceFile::Opening::MayNotWrite:
        return false;
    case InPlaceFile::Opening::Replaced:
        throw UpdateFailure(path, UpdateStep::WriteInPlace, std::string(kReplacedReason));
    }
    if (const SystemError error = file.KeepRecord(MakeInPlaceRecord(content.size(), changes))) {
        PatchTable table = BuildPatchTable();
        WidenPatchTable(table);
        if (CutCouldMislead(table, content, changes, old)) {
            throw UpdateFailure(path, UpdateStep::WriteInPlace,
                                "An English text stands twice in the file, and the record that "
                                "lets the next run finish an update stopped part-way cannot be "
                                "kept with it (" +
                                    SystemReason(error) + ")");
        }
    }
    // Only when every write of the old bytes and their sync succeed is the
    // file known to be as it was, and the record of no more use.
    const auto restoreAndFail = [&](UpdateStep step, SystemError error) {
        bool restored = true;
        std::size_t at = 0;
        for (const ChangedSpan& change : changes) {
            restored = file.WriteAt(std::span<const char>(old).subspan(at, change.length),
                                    change.offset) == 0 &&
                       restored;
            at += change.length;
        }
        restored = file.Sync() == 0 && restored;
        if (restored) {
            file.DropRecord();
        }
        throw UpdateFailure(path, step, SystemReason(error),
                            restored ? FileState::Unchanged : FileState::MayBePartlyChanged);
    };
    // One row after the other, each on the disk before the next is written:
    // a stop leaves the rows before one written, that one written in part,
    // and the rest as they were.
    for (std::size_t row = 0; row < changes.size(); ++row) {
        const ChangedSpan& change = changes[row];
        if (const SystemError error = file.WriteAt(updated[row], change.offset)) {
            restoreAndFail(UpdateStep::WriteInPlace, error);
        }
        if (const SystemError error = file.Sync()) {
            restoreAndFail(UpdateStep::SyncInPlace, error);
        }
    }
    file.DropRecord();
    return true;
}

} // namespace corvane
