// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The search and replacement: which bytes each row changes, and how many, in
// memory and in a file's content read a piece at a time.
#include "patch/ByteReplace.h"

#include "patch/PatchTable.h"
#include "support/ProgramImages.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

using corvane::BuildPatchTable;
using corvane::FileContent;
using corvane::FindFirstOccurrences;
using corvane::kPatchRowCount;
using corvane::PatchTable;
using corvane::ReplaceFirstOccurrences;
using namespace corvane::test;

namespace {

std::span<char> Bytes(std::string& s) {
    return {s.data(), s.size()};
}

TEST(ReplaceFirstOccurrences, ChangesExactlyTheFourSpans) {
    std::string image = MakeUnpatchedImage();
    ASSERT_TRUE(ReplaceFirstOccurrences(WidenedPatchTable(), Bytes(image)));
    EXPECT_EQ(image, MakePatchedImage());
}

TEST(ReplaceFirstOccurrences, ReplacesOnlyTheFirstOfTwoOccurrences) {
    const auto english = WideSearchTexts();
    const auto dutch = WideReplacementTexts();
    std::string image = MakeProgramImage(2000, {{10, english[0]},
                                                {300, english[1]},
                                                {600, english[2]},
                                                {900, english[3]},
                                                {1200, english[0]},
                                                {1500, english[3]}});
    const std::string expected = MakeProgramImage(2000, {{10, dutch[0]},
                                                         {300, dutch[1]},
                                                         {600, dutch[2]},
                                                         {900, dutch[3]},
                                                         {1200, english[0]},
                                                         {1500, english[3]}});
    ASSERT_TRUE(ReplaceFirstOccurrences(WidenedPatchTable(), Bytes(image)));
    EXPECT_EQ(image, expected);
}

TEST(ReplaceFirstOccurrences, IgnoresNearMisses) {
    const auto english = WideSearchTexts();
    const PatchTable plain = BuildPatchTable();
    std::string wrongCase = english[3];
    wrongCase[0] = 'e';
    std::string oneBlankShort = english[0].substr(2);
    std::string odd = english[0];
    // The decoys stand before the real texts, so a match on any of them
    // would change the wrong bytes.
    std::string image = MakeProgramImage(3000, {{0, plain[0].SearchText},
                                                {100, wrongCase},
                                                {200, oneBlankShort},
                                                {500, english[0]},
                                                {800, english[1]},
                                                {1100, english[2]},
                                                {1400, english[3]}});
    std::string expected = image;
    const auto dutch = WideReplacementTexts();
    expected.replace(500, dutch[0].size(), dutch[0]);
    expected.replace(800, dutch[1].size(), dutch[1]);
    expected.replace(1100, dutch[2].size(), dutch[2]);
    expected.replace(1400, dutch[3].size(), dutch[3]);
    ASSERT_TRUE(ReplaceFirstOccurrences(WidenedPatchTable(), Bytes(image)));
    EXPECT_EQ(image, expected);
}

TEST(ReplaceFirstOccurrences, RestoresTheBytesWhenARowIsMissing) {
    const auto english = WideSearchTexts();
    std::string image =
        MakeProgramImage(1000, {{0, english[0]}, {200, english[1]}, {400, english[2]}});
    const std::string original = image;
    EXPECT_FALSE(ReplaceFirstOccurrences(WidenedPatchTable(), Bytes(image)));
    EXPECT_EQ(image, original);
}

TEST(ReplaceFirstOccurrences, EachSearchSeesWhatEarlierRowsChanged) {
    // A table whose second row looks for what its first row writes.
    PatchTable table{{{"ab", "cd"}, {"cd", "ef"}, {"x", "y"}, {"y", "z"}}};
    std::string bytes = "ab x";
    ASSERT_TRUE(ReplaceFirstOccurrences(table, Bytes(bytes)));
    // Row 2 finds only what row 1 wrote, and row 4 only what row 3 wrote.
    EXPECT_EQ(bytes, "ef z");
}

// How much of a match is overwritten: the smaller of the two texts' lengths,
// so that a replacement never writes past the text it replaces nor leaves
// part of itself out when it is the shorter one.
struct OverwriteCase {
    std::string name;
    std::string search;
    std::string replacement;
    std::string bytes;
    std::string expected;
    std::vector<corvane::ChangedSpan> changes;
};

void PrintTo(const OverwriteCase& c, std::ostream* out) {
    *out << c.name;
}

class OverwriteLength : public ::testing::TestWithParam<OverwriteCase> {};

TEST_P(OverwriteLength, IsTheSmallestOfTheTwoTextsAndTheRest) {
    const OverwriteCase& c = GetParam();
    // The other rows find their one-letter texts at the start.
    PatchTable table{{{c.search, c.replacement}, {"1", "1"}, {"2", "2"}, {"3", "3"}}};
    std::string bytes = "123" + c.bytes;
    const auto changes = ReplaceFirstOccurrences(table, Bytes(bytes));
    ASSERT_TRUE(changes);
    EXPECT_EQ(bytes, "123" + c.expected);
    std::vector<corvane::ChangedSpan> expectedChanges = c.changes;
    for (corvane::ChangedSpan& change : expectedChanges) {
        change.offset += 3;
    }
    expectedChanges.push_back({0, 1});
    expectedChanges.push_back({1, 1});
    expectedChanges.push_back({2, 1});
    EXPECT_EQ(*changes, expectedChanges);
}

INSTANTIATE_TEST_SUITE_P(
    ReplaceFirstOccurrences, OverwriteLength,
    ::testing::Values(
        OverwriteCase{"EqualLengths", "abc", "xyz", "--abc--", "--xyz--", {{2, 3}}},
        OverwriteCase{"LongerReplacement", "abc", "wxyz", "--abc--", "--wxy--", {{2, 3}}},
        OverwriteCase{"ShorterReplacement", "abcd", "xy", "--abcd--", "--xycd--", {{2, 2}}},
        OverwriteCase{"MatchAtTheEnd", "abc", "wxyz", "--abc", "--wxy", {{2, 3}}}),
    [](const ::testing::TestParamInfo<OverwriteCase>& info) { return info.param.name; });

TEST(ReplaceFirstOccurrences, ReportsTheChangedSpansInTableOrder) {
    std::string image = MakeUnpatchedImage();
    const std::string original = image;
    const auto changes = ReplaceFirstOccurrences(WidenedPatchTable(), Bytes(image));
    ASSERT_TRUE(changes);
    const std::size_t lengths[] = {142, 142, 138, 30};
    static_assert(std::size(lengths) == kPatchRowCount, "one length a row");
    ASSERT_EQ(changes->size(), kPatchRowCount);
    std::string rebuilt = original;
    for (std::size_t row = 0; row < changes->size(); ++row) {
        const corvane::ChangedSpan& change = (*changes)[row];
        EXPECT_EQ(change.length, lengths[row]) << "row " << row + 1;
        rebuilt.replace(change.offset, change.length, image, change.offset, change.length);
    }
    // Outside the spans, nothing differs.
    EXPECT_EQ(rebuilt, image);
}

// A row's place as an update in place may leave it: any byte Dutch or
// English, but nothing else, and the whole text inside the file.
TEST(IsEnglishOrDutchAt, HoldsForEveryMixOfTheTwoTextsOnly) {
    const corvane::PatchEntry entry{"abcd", "wxyz"};
    struct Case {
        std::string bytes;
        std::size_t at;
        bool holds;
    };
    const Case cases[] = {
        {"--abcd--", 2, true}, {"--wxyz--", 2, true},  {"--wbyd--", 2, true},
        {"--abyz--", 2, true}, {"--abqd--", 2, false}, {"--abcd--", 1, false},
        {"--abc", 2, false},   {"abcd", 0, true},      {"abcd", 5, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(corvane::IsEnglishOrDutchAt(entry, c.bytes, c.at), c.holds)
            << c.bytes << " at " << c.at;
    }
}

// The streamed search finds what the search in memory changes, whatever the
// size of its pieces: a text across two pieces, or across many of a few
// bytes, counts as in memory, and so do the ways an earlier row's Dutch text
// acts on a later row's English one.
struct SearchCase {
    const char* name;
    PatchTable table;
    std::string bytes;
};

void PrintTo(const SearchCase& c, std::ostream* out) {
    *out << c.name;
}

// The spans ReplaceFirstOccurrences gives for bytes, and what
// FindFirstOccurrences gives for them read in pieces of pieceSize.
std::optional<std::vector<corvane::ChangedSpan>> InMemory(const PatchTable& table,
                                                          std::string bytes) {
    return ReplaceFirstOccurrences(table, Bytes(bytes));
}
std::optional<std::vector<corvane::ChangedSpan>>
Streamed(const PatchTable& table, const std::string& bytes, std::size_t pieceSize) {
    return FindFirstOccurrences(table, FileContent::InMemory(bytes), pieceSize);
}

class StreamedSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(StreamedSearch, FindsWhatTheSearchInMemoryChanges) {
    const SearchCase& c = GetParam();
    const auto expected = InMemory(c.table, c.bytes);
    for (const std::size_t pieceSize :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{100},
          std::size_t{141}, std::size_t{4096}, corvane::kContentPiece}) {
        EXPECT_EQ(Streamed(c.table, c.bytes, pieceSize), expected) << "pieces of " << pieceSize;
    }
}

// The image with each English text moved to offset, so that pieces of
// every size above cut it somewhere.
std::string WithTextsAt(std::size_t offset) {
    const auto english = WideSearchTexts();
    std::vector<Placement> texts;
    for (std::size_t row = 0; row < english.size(); ++row) {
        texts.push_back({offset + row * 1000 + row, english[row]});
    }
    return MakeProgramImage(8192, texts);
}

INSTANTIATE_TEST_SUITE_P(
    FindFirstOccurrences, StreamedSearch,
    ::testing::Values(
        SearchCase{"TheProgramImage", WidenedPatchTable(), MakeUnpatchedImage()},
        SearchCase{"TextsAcrossPieces", WidenedPatchTable(), WithTextsAt(4000)},
        SearchCase{"TextsAtTheStart", WidenedPatchTable(), WithTextsAt(0)},
        SearchCase{"TheUpdatedImage", WidenedPatchTable(), MakePatchedImage()},
        // The first of two occurrences, with a Dutch text before it.
        SearchCase{"SecondCopies", WidenedPatchTable(),
                   MakeProgramImage(8192, {{10, WideReplacementTexts()[0]},
                                           {300, WideSearchTexts()[0]},
                                           {5000, WideSearchTexts()[0]},
                                           {1000, WideSearchTexts()[1]},
                                           {7000, WideSearchTexts()[1]},
                                           {2000, WideSearchTexts()[2]},
                                           {3000, WideSearchTexts()[3]}})},
        SearchCase{"ARowMissing", WidenedPatchTable(),
                   MakeProgramImage(8192, {{300, WideSearchTexts()[0]},
                                           {1000, WideSearchTexts()[1]},
                                           {3000, WideSearchTexts()[3]}})},
        // Row 2 finds only what row 1 wrote, and row 4 only what row 3 wrote.
        SearchCase{"ALaterRowFindsWhatAnEarlierWrote",
                   {{{"ab", "cd"}, {"cd", "ef"}, {"x", "y"}, {"y", "z"}}},
                   "ab x---------"},
        // Row 1 writes a text of row 2 before row 2's first one.
        SearchCase{"AnEarlierRowMakesAFirstOccurrence",
                   {{{"ab", "cd"}, {"cdq", "zzz"}, {"-", "-"}, {"-", "-"}}},
                   "abq------cdq--cdq"},
        // Row 1 overwrites the start of row 2's first text: the next counts.
        SearchCase{"AnEarlierRowUnmakesTheFirstOccurrence",
                   {{{"abc", "XYZ"}, {"cde", "111"}, {"-", "-"}, {"-", "-"}}},
                   "abcde----cde---cde"},
        // Row 1's text keeps row 2's where they overlap.
        SearchCase{"AnEarlierRowKeepsAnOverlappingOccurrence",
                   {{{"abc", "abX"}, {"bX", "QQ"}, {"cd", "EE"}, {"-", "-"}}},
                   "abcd---bX---cd"},
        SearchCase{"AnEmptyText", {{{"ab", "cd"}, {"", ""}, {"-", "-"}, {"-", "-"}}}, "ab-"},
        SearchCase{"ATextLongerThanTheFile",
                   {{{"ab", "cd"}, {"abcdef", "ABCDEF"}, {"-", "-"}, {"-", "-"}}},
                   "ab-"},
        // A replacement of no bytes changes nothing and unmakes nothing.
        SearchCase{"EmptyReplacements", {{{"b", ""}, {"a", ""}, {"ab", ""}, {"-", "-"}}}, "aab-"},
        SearchCase{"ShorterReplacements",
                   {{{"abcd", "x"}, {"xbcd", "yy"}, {"-", "-"}, {"-", "-"}}},
                   "--abcd--xbcd"}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// Many small files and tables over three letters, where rows meet and
// overlap all the time: the two searches always agree.
TEST(FindFirstOccurrences, AgreesWithTheSearchInMemoryOnRandomFiles) {
    std::mt19937 random(43);
    std::uniform_int_distribution<int> letter(0, 2);
    const auto text = [&](std::size_t most) {
        std::string made(std::uniform_int_distribution<std::size_t>(1, most)(random), 'a');
        for (char& c : made) {
            c = static_cast<char>('a' + letter(random));
        }
        return made;
    };
    for (int round = 0; round < 3000; ++round) {
        PatchTable table;
        for (corvane::PatchEntry& entry : table) {
            entry.SearchText = text(3);
            entry.ReplacementText = text(3);
            if (letter(random) == 0) {
                entry.ReplacementText.clear(); // overwrites nothing
            }
        }
        const std::string bytes = text(40);
        const std::size_t pieceSize = std::uniform_int_distribution<std::size_t>(1, 6)(random);
        ASSERT_EQ(Streamed(table, bytes, pieceSize), InMemory(table, bytes))
            << "round " << round << ": " << bytes << " in pieces of " << pieceSize;
    }
}

// The search stops reading once it has found every text: a file of a
// terabyte with the texts in its first kilobytes is read no further than
// the piece that holds the last of them.
TEST(FindFirstOccurrences, ReadsNoFurtherThanThePieceOfTheLastText) {
    const std::string image = MakeUnpatchedImage();
    std::uint64_t readUpTo = 0;
    const FileContent huge(std::uint64_t{1} << 40, [&](std::span<char> bytes, std::uint64_t at) {
        readUpTo = std::max(readUpTo, at + bytes.size());
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = at + i < image.size() ? image[at + i] : '\0';
        }
    });
    const auto changes = FindFirstOccurrences(WidenedPatchTable(), huge, 1024);
    std::string updated = image;
    EXPECT_EQ(changes, ReplaceFirstOccurrences(WidenedPatchTable(), Bytes(updated)));
    EXPECT_LE(readUpTo, image.size() + 1024);
}

// The updated content is the file's with each row's Dutch text at its span,
// as the search in memory leaves it.
TEST(WithReplacements, IsWhatTheSearchInMemoryLeaves) {
    const std::string image = MakeUnpatchedImage();
    const auto changes = FindFirstOccurrences(WidenedPatchTable(), FileContent::InMemory(image));
    ASSERT_TRUE(changes);
    const FileContent updated =
        corvane::WithReplacements(FileContent::InMemory(image), WidenedPatchTable(), *changes);
    EXPECT_TRUE(updated.Read(0, image.size()) == MakePatchedImage());
}

} // namespace
