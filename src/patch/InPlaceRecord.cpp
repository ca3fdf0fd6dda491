// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The record of an update in place, and the finishing of a file it left part-way.
#include "InPlaceRecord.h"

#include "ByteReplace.h"

#include <algorithm>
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

// Writes each row's English text back at its place, last row first: undoes
// the update that wrote the rows there, whatever it had written of them.
void UndoRows(const PatchTable& widenedTable, std::span<char> bytes,
              std::span<const ChangedSpan> places) {
    for (std::size_t row = places.size(); row-- > 0;) {
        std::ranges::copy(widenedTable[row].SearchText,
                          bytes.begin() + static_cast<std::ptrdiff_t>(places[row].offset));
    }
}

std::string_view At(std::span<const char> bytes, const ChangedSpan& place) {
    return {bytes.data() + place.offset, place.length};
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

HalfUpdate FinishHalfUpdate(const PatchTable& widenedTable, std::span<char> bytes,
                            std::string_view record) {
    const auto numbers = NumbersOf(record);
    if (!numbers || numbers->size() != widenedTable.size() + 1 || (*numbers)[0] != bytes.size()) {
        return {};
    }
    std::vector<ChangedSpan> places;
    for (std::size_t row = 0; row < widenedTable.size(); ++row) {
        const std::uint64_t offset = (*numbers)[row + 1];
        const std::size_t length = widenedTable[row].SearchText.size();
        if (length != widenedTable[row].ReplacementText.size() || offset > bytes.size() ||
            bytes.size() - offset < length) {
            return {};
        }
        places.push_back({static_cast<std::size_t>(offset), length});
    }

    // The file as it is now at the four places, put back where the record
    // does not fit it.
    std::vector<std::string> now;
    for (const ChangedSpan& place : places) {
        now.emplace_back(At(bytes, place));
    }
    const auto putBack = [&] {
        for (std::size_t row = 0; row < places.size(); ++row) {
            std::ranges::copy(now[row],
                              bytes.begin() + static_cast<std::ptrdiff_t>(places[row].offset));
        }
    };

    // The program as it was before the update that kept the record.
    UndoRows(widenedTable, bytes, places);
    std::vector<std::string> original;
    for (const ChangedSpan& place : places) {
        original.emplace_back(At(bytes, place));
    }
    // Its update must write exactly where the record says.
    const auto changes = ReplaceFirstOccurrences(widenedTable, bytes);
    if (!changes || *changes != places) {
        if (changes) {
            UndoRows(widenedTable, bytes, *changes);
        }
        putBack();
        return {};
    }
    // Every byte at the places is now that program's or its update's: each
    // row written, not yet written, or torn at a sector.
    bool done = true;
    for (std::size_t row = 0; row < places.size(); ++row) {
        const std::string_view updated = At(bytes, places[row]);
        for (std::size_t i = 0; i < updated.size(); ++i) {
            if (now[row][i] != original[row][i] && now[row][i] != updated[i]) {
                UndoRows(widenedTable, bytes, places);
                putBack();
                return {};
            }
        }
        done = done && now[row] == updated;
    }
    return {done ? HalfUpdate::State::Done : HalfUpdate::State::Unfinished, std::move(places)};
}

bool CutCouldMislead(const PatchTable& widenedTable, std::span<const char> content,
                     std::span<const ChangedSpan> changes, std::span<const char> old) {
    // From the whole update back to its first row, one row's old bytes put
    // back at a time: the file after the rows before it.
    std::vector<char> state(content.begin(), content.end());
    std::size_t oldEnd = old.size();
    for (std::size_t row = changes.size(); row-- > 1;) {
        const ChangedSpan& change = changes[row];
        oldEnd -= change.length;
        std::ranges::copy(old.subspan(oldEnd, change.length),
                          state.begin() + static_cast<std::ptrdiff_t>(change.offset));
        // A run that finds every row's English text here would write them all.
        if (ReplaceFirstOccurrences(widenedTable, state)) {
            return true;
        }
    }
    return false;
}

} // namespace corvane
