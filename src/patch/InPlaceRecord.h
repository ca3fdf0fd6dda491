// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The record that an update in place keeps with the file while it writes,
// and what the next run makes of a file that such an update left part-way.
//
// An update in place writes the four texts into the file itself, one row
// after the other, each synced; a power cut or a kill may stop it between
// two rows or tear a row's write at a sector. From the file's bytes alone
// such a file cannot be told apart from one this program never touched (a
// Dutch text may stand anywhere in a program file, an English one twice),
// so before its first write the update keeps a record of the file's size
// and the four places it writes, and drops it once all is synced. The next
// run finishes a file only where such a record says, and only when the
// file is exactly what that update can leave there.
#pragma once

#include "ChangedSpan.h"
#include "FileContent.h"
#include "PatchTable.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The record of an update in place that writes changes (one span per row of
// the table, in table order) into a file of size bytes.
std::string MakeInPlaceRecord(std::uint64_t size, std::span<const ChangedSpan> changes);

// What a run makes of a file that carries a record.
struct HalfUpdate {
    enum class State {
        NotThisFile, // the record does not fit the file: it is not followed
        Done,        // the update had written and synced every row
        Unfinished,  // rows are left to write: bytes now hold the whole update
    };
    State state = State::NotThisFile;
    std::vector<ChangedSpan> changes; // for Unfinished: the four rows' places
};

// Reads record against file, the file's content, and the widened table.
// The record is followed only where it fits exactly: its size is the
// file's, and the file undone at its four places (each row's English text
// written back, last row first) is a program in which the update finds the
// first English text of each row at exactly those places, with every byte
// there now either that program's or the updated one's (a row written, not
// yet written, or torn at a sector). Then, for Unfinished, what an
// uninterrupted update of that program leaves is file with each row's Dutch
// text at its place (WithReplacements).
HalfUpdate FinishHalfUpdate(const PatchTable& widenedTable, const FileContent& file,
                            std::string_view record);

// Whether a run that finds no record could mistake the file that an update
// in place leaves after its first k rows (k = 1 to 3; content is the
// updated file, old the changed spans' old bytes one after the other) for a
// program never updated, and write a Dutch text where this update does not:
// so it does when a row's English text stands in the file twice. Such an
// update needs its record.
bool CutCouldMislead(const PatchTable& widenedTable, const FileContent& content,
                     std::span<const ChangedSpan> changes, std::span<const char> old);

} // namespace corvane
