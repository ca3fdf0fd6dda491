// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The record of an update in place, and the finishing of a file it left part-way.
#include "InPlaceRecord.h"

#include "ByteReplace.h"

#include <charconv>
#include <optional>

namespace corvane {
namespace {

// The record's first word, with the version of its form: "corvane-in-place
// 1 <size> <place of row 1> ... <place of row 4>", in decimal.
constexpr std::string_view kRecordTag = "corvane-in-place 1";

// The numbers after the tag; none unless the record has exactly that form.
std::optional<std::vector<std::uint64_t>> NumbersOf(std::string_view record) {
    if (!record.starts_with(kRecordTag)) {
        return std::nullopt;
    }
    record.remove_prefix(kRecordTag.size());
    std::vector<std::uint64_t> numbers;
    while (!record.empty()) {
        if (record.front() != ' ' || record.size() < 2 || record[1] < '0' || record[1] > '9') {
            return std::nullopt;
        }
        record.remove_prefix(1);
        std::uint64_t number = 0;
        const auto [end, error] =
            std::from_chars(record.data(), record.data() + record.size(), number);
        if (error != std::errc{}) {
            return std::nullopt;
        }
        numbers.push_back(number);
        record.remove_prefix(static_cast<std::size_t>(end - record.data()));
    }
    return numbers;
}

} // namespace

std::string MakeInPlaceRecord(std::uint64_t size, std::span<const ChangedSpan> changes) {
    std::string record(kRecordTag);
    record += ' ' + std::to_string(size);
    for (const ChangedSpan& change : changes) {
        record += ' ' + std::to_string(change.offset);
    }
    return record;
}

HalfUpdate FinishHalfUpdate(const PatchTable& widenedTable, const FileContent& file,
                            std::string_view record) {
    const auto numbers = NumbersOf(record);
    if (!numbers || numbers->size() != widenedTable.size() + 1 || (*numbers)[0] != file.size()) {
        return {};
    }
    std::vector<ChangedSpan> places;
    for (std::size_t row = 0; row < widenedTable.size(); ++row) {
        const std::uint64_t offset = (*numbers)[row + 1];
        const std::size_t length = widenedTable[row].SearchText.size();
        if (length != widenedTable[row].ReplacementText.size() || offset > file.size() ||
            file.size() - offset < length) {
            return {};
        }
        places.push_back({offset, length});
    }

    // The file as it is now at the four places.
    std::vector<std::string> now;
    for (const ChangedSpan& place : places) {
        now.push_back(file.Read(place.offset, place.length));
    }
    // The program as it was before the update that kept the record: each
    // row's English text written back, last row first.
    FileContent original = file;
    for (std::size_t row = places.size(); row-- > 0;) {
        original.Overlay(places[row].offset, widenedTable[row].SearchText);
    }
    // Its update must write exactly where the record says.
    const auto changes = FindFirstOccurrences(widenedTable, original);
    if (!changes || *changes != places) {
        return {};
    }
    // Every byte at the places is now that program's or its update's: each
    // row written, not yet written, or torn at a sector.
    const FileContent updated = WithReplacements(original, widenedTable, places);
    bool done = true;
    for (std::size_t row = 0; row < places.size(); ++row) {
        const std::string before = original.Read(places[row].offset, places[row].length);
        const std::string after = updated.Read(places[row].offset, places[row].length);
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (now[row][i] != before[i] && now[row][i] != after[i]) {
                return {};
            }
        }
        done = done && now[row] == after;
    }
    return {done ? HalfUpdate::State::Done : HalfUpdate::State::Unfinished, std::move(places)};
}

bool CutCouldMislead(const PatchTable& widenedTable, const FileContent& content,
                     std::span<const ChangedSpan> changes, std::span<const char> old) {
    // From the whole update back to its first row, one row's old bytes put
    // back at a time: the file after the rows before it.
    FileContent state = content;
    std::size_t oldEnd = old.size();
    for (std::size_t row = changes.size(); row-- > 1;) {
        const ChangedSpan& change = changes[row];
        oldEnd -= change.length;
        state.Overlay(change.offset, std::string_view(old.data() + oldEnd, change.length));
        // A run that finds every row's English text here would write them all.
        if (FindFirstOccurrences(widenedTable, state)) {
            return true;
        }
    }
    return false;
}

} // namespace corvane
