// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// What a run makes of a file that an update in place left with its record:
// finished exactly where the record says, to the bytes an uninterrupted
// update leaves, whatever other English or Dutch texts the file holds; and
// any record that does not fit the file is not followed.
#include "patch/InPlaceRecord.h"

#include "patch/ByteReplace.h"
#include "support/ProgramImages.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using corvane::ChangedSpan;
using corvane::FileContent;
using corvane::FinishHalfUpdate;
using corvane::HalfUpdate;
using corvane::MakeInPlaceRecord;
using namespace corvane::test;

namespace {

constexpr std::size_t kImageSize = 4096;

std::span<char> Bytes(std::string& s) {
    return {s.data(), s.size()};
}

// A program and what its update does to it.
struct Program {
    std::string original;
    std::string updated;
    std::vector<ChangedSpan> places;
    std::string record;
};

Program MakeProgram(const std::vector<Placement>& placements) {
    Program program;
    program.original = MakeProgramImage(kImageSize, placements);
    program.updated = program.original;
    const auto changes =
        corvane::ReplaceFirstOccurrences(WidenedPatchTable(), Bytes(program.updated));
    EXPECT_TRUE(changes) << "a program without all four English texts";
    program.places = changes.value_or(std::vector<ChangedSpan>{});
    program.record = MakeInPlaceRecord(program.original.size(), program.places);
    return program;
}

// The four texts once each, at even and odd offsets, out of order.
std::vector<Placement> PlainTexts() {
    const auto english = WideSearchTexts();
    return {{1000, english[0]}, {2301, english[1]}, {400, english[2]}, {3000, english[3]}};
}

// The same with decoys: a Dutch text of each row before its English one,
// and a second copy of each English text after it.
std::vector<Placement> TextsWithDecoys() {
    const auto english = WideSearchTexts();
    const auto dutch = WideReplacementTexts();
    return {{150, dutch[0]},    {1000, english[0]}, {1400, english[0]}, {300, dutch[1]},
            {2301, english[1]}, {2600, english[1]}, {0, dutch[2]},      {450, english[2]},
            {600, english[2]},  {2000, dutch[3]},   {3000, english[3]}, {3300, english[3]}};
}

// The file an update in place stopped in leaves: rows before row written,
// row written up to byte torn of its text, the rest as they were.
std::string StoppedAt(const Program& program, std::size_t row, std::size_t torn) {
    std::string bytes = program.original;
    for (std::size_t earlier = 0; earlier <= row && earlier < program.places.size(); ++earlier) {
        const ChangedSpan& place = program.places[earlier];
        const std::size_t count = earlier < row ? place.length : torn;
        bytes.replace(place.offset, count, program.updated, place.offset, count);
    }
    return bytes;
}

struct StopCase {
    const char* name;
    std::vector<Placement> (*texts)();
};

void PrintTo(const StopCase& c, std::ostream* out) {
    *out << c.name;
}

class HalfUpdateOf : public ::testing::TestWithParam<StopCase> {};

// The file as a run finishes it: its content with each row's Dutch text at
// the place the record gives.
std::string Finished(const std::string& bytes, const HalfUpdate& half) {
    const FileContent finished =
        corvane::WithReplacements(FileContent::InMemory(bytes), WidenedPatchTable(), half.changes);
    return finished.Read(0, bytes.size());
}

// Every stop of the update, at each row, with that row's write torn at its
// start, inside a character, in its middle or just before its end (where a
// sector of the disk ended), is finished to exactly the updated file.
TEST_P(HalfUpdateOf, EveryStopIsFinishedToTheUpdatedFile) {
    const Program program = MakeProgram(GetParam().texts());
    for (std::size_t row = 0; row < program.places.size(); ++row) {
        const std::size_t length = program.places[row].length;
        for (const std::size_t torn :
             {std::size_t{0}, std::size_t{1}, length / 2 + 1, length - 2}) {
            SCOPED_TRACE("row " + std::to_string(row + 1) + " written up to byte " +
                         std::to_string(torn));
            const std::string bytes = StoppedAt(program, row, torn);
            // Where the torn part is the same in both texts, the row is whole.
            const bool whole = bytes == program.updated;
            const HalfUpdate half =
                FinishHalfUpdate(WidenedPatchTable(), FileContent::InMemory(bytes), program.record);
            EXPECT_EQ(half.state, whole ? HalfUpdate::State::Done : HalfUpdate::State::Unfinished);
            EXPECT_EQ(half.changes, program.places);
            EXPECT_TRUE(Finished(bytes, half) == program.updated) << "not the updated file";
        }
    }
    EXPECT_EQ(FinishHalfUpdate(WidenedPatchTable(), FileContent::InMemory(program.updated),
                               program.record)
                  .state,
              HalfUpdate::State::Done);
}

INSTANTIATE_TEST_SUITE_P(InPlaceRecord, HalfUpdateOf,
                         ::testing::Values(StopCase{"PlainTexts", PlainTexts},
                                           StopCase{"TextsWithDecoys", TextsWithDecoys}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record that does not fit the file is not followed: the design's update
// or refusal then decides.
TEST(InPlaceRecord, ARecordThatDoesNotFitTheFileIsNotFollowed) {
    const Program program = MakeProgram(TextsWithDecoys());
    const std::string halfWritten = StoppedAt(program, 1, 70);
    std::vector<ChangedSpan> secondCopies = program.places;
    secondCopies[0].offset = 1400; // the second English text of row 1
    std::vector<ChangedSpan> shifted = program.places;
    shifted[2].offset += 2;
    std::string foreignByte = halfWritten;
    foreignByte[program.places[1].offset + 100] = 'Q';

    struct Case {
        const char* name;
        std::string bytes;
        std::string record;
    };
    const Case cases[] = {
        {"AnotherSize", halfWritten, MakeInPlaceRecord(kImageSize + 1, program.places)},
        {"ThreePlaces", halfWritten,
         MakeInPlaceRecord(kImageSize, std::span(program.places).first(3))},
        {"APlaceBeyondTheEnd", halfWritten,
         MakeInPlaceRecord(kImageSize, std::vector<ChangedSpan>(4, {kImageSize - 10, 142}))},
        // The first copy is still there: an update would write that one.
        {"NotTheFirstEnglishText", program.original, MakeInPlaceRecord(kImageSize, secondCopies)},
        {"APlaceOffByOneCharacter", halfWritten, MakeInPlaceRecord(kImageSize, shifted)},
        {"AByteNeitherEnglishNorDutch", foreignByte, program.record},
        {"AnotherForm", halfWritten, "corvane-in-place 2" + program.record.substr(18)},
        {"TrailingBlank", halfWritten, program.record + " "},
        {"Empty", halfWritten, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HalfUpdate half =
            FinishHalfUpdate(WidenedPatchTable(), FileContent::InMemory(c.bytes), c.record);
        EXPECT_EQ(half.state, HalfUpdate::State::NotThisFile);
        EXPECT_TRUE(half.changes.empty());
    }
}

// The file after the first rows of an update in place, as a run without its
// record would see it: misleading only where that run would find every
// row's English text, and so write one of them elsewhere.
TEST(CutCouldMislead, OnlyWhereARowsEnglishTextStandsTwice) {
    const auto english = WideSearchTexts();
    const auto withSecondCopy = [&](std::size_t row) {
        std::vector<Placement> texts = PlainTexts();
        texts.push_back({3600, english[row]});
        return texts;
    };
    struct Case {
        const char* name;
        std::vector<Placement> texts;
        bool misleads;
    };
    const Case cases[] = {
        {"EachTextOnce", PlainTexts(), false},
        // After row 1 a run finds row 1's second copy and rows 2 to 4.
        {"Row1Twice", withSecondCopy(0), true},
        // Row 1, written first, is found nowhere else: every run refuses.
        {"Row3Twice", withSecondCopy(2), false},
        {"DutchTextsBeforeAndEnglishCopiesAfter", TextsWithDecoys(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Program program = MakeProgram(c.texts);
        std::string old;
        for (const ChangedSpan& place : program.places) {
            old.append(program.original, place.offset, place.length);
        }
        EXPECT_EQ(corvane::CutCouldMislead(WidenedPatchTable(),
                                           FileContent::InMemory(program.updated), program.places,
                                           old),
                  c.misleads);
    }
}

} // namespace
