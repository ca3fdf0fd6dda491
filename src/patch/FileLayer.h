// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// What the file layers of both platforms share: the reasons they report, the
// reading of the file, the temporary name and the update in place.
// Each platform brings only its primitives (posix/, windows/); FileLayer.cpp
// implements what is declared here.
#pragma once

#include "ChangedSpan.h"
#include "FileContent.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// The name no longer stands for the file that was read.
inline constexpr std::string_view kReplacedReason =
    "The file was replaced by another while it was being updated";

// An error as the system reports it: an errno on Linux, a GetLastError()
// code on Windows; 0 is none.
using SystemError = unsigned long;

// The system's own words for error; each platform has its own.
std::string SystemReason(SystemError error);

// One read of the platform: how many bytes it gave (0 where the file ends),
// or the error that stopped it.
struct ReadCount {
    std::size_t count = 0;
    SystemError error = 0;
};

// What the read of a file that changed its length meanwhile reports.
inline constexpr std::string_view kBecameShorterReason =
    "The file became shorter while it was read";
inline constexpr std::string_view kGrewReason = "The file grew while it was read";

// How the name of a new file starts while it has no other.
inline constexpr std::string_view kTemporaryPrefix = ".corvane-";

// The name of a new file while it has no other: kTemporaryPrefix and eight
// letters or digits, picked at random.
std::string TemporaryName();
// Whether name is one that TemporaryName() gives.
bool IsTemporaryName(std::string_view name);

// The platform's steps of an update in place, on the file that was read.
class InPlaceFile {
public:
    enum class Opening {
        Opened,      // the name is still the file that was read, open for writing
        MayNotWrite, // this user may not write the file
        Replaced,    // the name stands for another file now
    };

    virtual ~InPlaceFile() = default;
    // Reads exactly bytes.size() bytes at offset from the file as it was
    // opened for reading; 0 or the error.
    virtual SystemError ReadAt(std::span<char> bytes, std::uint64_t offset) = 0;
    // Opens the file for writing, checked to be the one that was read.
    virtual Opening OpenForWriting() = 0;
    // Writes all of bytes at offset, once opened; 0 or the error.
    virtual SystemError WriteAt(std::span<const char> bytes, std::uint64_t offset) = 0;
    // Gets what was written onto the disk; 0 or the error.
    virtual SystemError Sync() = 0;
    // Keeps record (MakeInPlaceRecord) with the file, on the disk, once
    // opened for writing; 0 or the error (where the file system keeps no
    // such record, or has no room for it).
    virtual SystemError KeepRecord(std::string_view record) = 0;
    // Drops the record again. Where it cannot, the next run finds a record
    // that fits a file either as it was or wholly updated (HalfUpdate).
    virtual void DropRecord() = 0;
};

// Writes only the changed spans of content, the updated file (one per row of the patch table,
// in table order) into the file itself, for where no new file can take the
// file's place. False, with nothing written, when this user may not write
// the file. Before its first write it keeps a record of where it writes
// (InPlaceRecord.h), then writes and syncs one row after the other, and
// drops the record once all is synced: a power cut or a kill on the way
// leaves a file that the next run finishes exactly there. Where no record
// can be kept, it writes only when a run that finds none cannot mistake the
// half-written file for a program never updated (CutCouldMislead), and
// otherwise fails with the reason. When a write or a sync fails, the spans
// get their old bytes back, so that the file is as it was where the system
// still allows it; the UpdateFailure thrown says whether it is.
bool UpdateInPlace(InPlaceFile& file, const FileContent& content,
                   std::span<const ChangedSpan> changes, const std::string& path);

} // namespace corvane
