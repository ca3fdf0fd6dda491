// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// FindFirst, the search under every replacement: fixed cases and a comparison with a plain scan.
#include "patch/ByteReplace.h"
#include "patch/PatchTable.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

using corvane::FindFirst;
using corvane::WidenText;

namespace {

// The haystack in a buffer of exactly its size, so that a read past its end
// is caught by the address sanitizer.
std::optional<std::size_t> Find(const std::string& haystack, const std::string& needle) {
    const std::vector<char> exact(haystack.begin(), haystack.end());
    return FindFirst(exact, needle);
}

std::optional<std::size_t> PlainFind(const std::string& haystack, const std::string& needle) {
    const auto match = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    if (needle.empty() || match == haystack.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(match - haystack.begin());
}

struct Search {
    const char* name;
    std::string haystack;
    std::string needle;
    std::optional<std::size_t> expected;
};

void PrintTo(const Search& search, std::ostream* out) {
    *out << search.name;
}

class FindFirstTest : public ::testing::TestWithParam<Search> {};

TEST_P(FindFirstTest, FindsTheFirstExactOccurrence) {
    EXPECT_EQ(Find(GetParam().haystack, GetParam().needle), GetParam().expected);
}

std::string SearchName(const ::testing::TestParamInfo<Search>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Plain, FindFirstTest,
    ::testing::Values(Search{"Repeated", "abcabc", "abc", 0}, Search{"Later", "xxabcabc", "bc", 3},
                      Search{"AfterAFalseStart", "aaaab", "aab", 2},
                      Search{"NeedleLongerThanHaystack", "abc", "abcd", std::nullopt},
                      Search{"EmptyNeedle", "abc", "", std::nullopt},
                      Search{"EmptyHaystack", "", "a", std::nullopt},
                      Search{"OtherCase", "ABC", "abc", std::nullopt},
                      Search{"ZeroBytes", std::string("a\0b\0", 4), std::string("b\0", 2), 2}),
    SearchName);

// The search looks first for the needle's rarest byte, the J here, which
// stands in the middle of the needle.
const std::string kNeedle = WidenText("  Jobs ");
const std::string kJ = WidenText("J");
const std::string kBlanks = WidenText("        ");

INSTANTIATE_TEST_SUITE_P(
    RareByte, FindFirstTest,
    ::testing::Values(
        Search{"WholeHaystack", kNeedle, kNeedle, 0},
        Search{"AtTheStart", kNeedle + kBlanks, kNeedle, 0},
        Search{"AtTheVeryEnd", kBlanks + kNeedle, kNeedle, kBlanks.size()},
        Search{"RareByteBeforeTheFirstPossibleStart", kJ + kNeedle, kNeedle, kJ.size()},
        Search{"RareByteOnlyNearTheEnd", kBlanks + kJ + kBlanks, kNeedle, std::nullopt},
        Search{"NeedleCutShortAtTheEnd", kBlanks + kNeedle.substr(0, kNeedle.size() - 1), kNeedle,
               std::nullopt},
        Search{"FalseStartsBeforeTheMatch", kJ + kJ + WidenText(" Jobs") + kJ + kNeedle + kNeedle,
               kNeedle, kJ.size() * 3 + WidenText(" Jobs").size()}),
    SearchName);

// Bytes from a small alphabet of the texts' own bytes make near misses of
// every kind; the result must be that of a plain forward scan.
TEST(FindFirst, AgreesWithAPlainScan) {
    const std::string alphabet("  \0\0\0SyJe", 9);
    std::mt19937 random(6);
    auto randomText = [&](std::size_t size) {
        std::string text;
        for (std::size_t i = 0; i < size; ++i) {
            text.push_back(alphabet[random() % alphabet.size()]);
        }
        return text;
    };
    for (int round = 0; round < 2000; ++round) {
        const std::string haystack = randomText(random() % 200);
        std::string needle = randomText(1 + random() % 6);
        if (!haystack.empty() && random() % 2 == 0) {
            const std::size_t from = random() % haystack.size();
            needle = haystack.substr(from, 1 + random() % 8);
        }
        ASSERT_EQ(Find(haystack, needle), PlainFind(haystack, needle))
            << "round " << round << ", needle size " << needle.size();
    }
}

} // namespace
