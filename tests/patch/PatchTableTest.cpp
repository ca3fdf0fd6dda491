// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The table of texts, tied to literal UTF-16LE bytes.
#include "patch/PatchTable.h"

#include <gtest/gtest.h>
#include <string>

using corvane::BuildPatchTable;
using corvane::PatchTable;
using corvane::WidenPatchTable;
using corvane::WidenText;

namespace {

std::string Blanks(std::size_t count) {
    return std::string(count, ' ');
}

TEST(WidenText, FollowsEveryCharacterWithAZeroByte) {
    EXPECT_EQ(WidenText(""), "");
    // The length is passed because the bytes hold zeros: without it the string would end at the
    // first one, after "A".
    EXPECT_EQ(WidenText("AB"), std::string("\x41\x00\x42\x00", 4));

    const std::string english = BuildPatchTable()[3].SearchText;
    // Seven letters of two bytes each make 14. No octal digit follows a \0, so each stands for one
    // zero byte.
    std::string expected("E\0n\0g\0l\0i\0s\0h\0", 14);
    // The eight blanks that fill the row widen like letters, to 20 00 each, so the 15 characters
    // become 30 bytes.
    for (int i = 0; i < 8; ++i) {
        expected += std::string("\x20\x00", 2);
    }
    EXPECT_EQ(WidenText(english), expected);
    EXPECT_EQ(english, "English" + Blanks(8)) << "the argument is not changed";
}

TEST(WidenText, HasNoLengthLimit) {
    const std::string text(100000, 'x');
    const std::string wide = WidenText(text);
    // A fatal check, since substr below throws when its start lies past the end of a shorter
    // result.
    ASSERT_EQ(wide.size(), 200000u);
    EXPECT_EQ(wide.substr(199998), std::string("x\0", 2));
}

// In each row both texts have the same length, blanks included: 71, 71, 69 and 15 characters. In
// row 1, 28 + 24 + 19 and 26 + 27 + 18 both give 71. A longer Dutch word therefore takes its room
// from the blanks around it.
TEST(PatchTable, HoldsTheFourRowsInOrder) {
    const PatchTable table = BuildPatchTable();
    EXPECT_EQ(table[0].SearchText, Blanks(28) + "Work with Submitted Jobs" + Blanks(19));
    EXPECT_EQ(table[0].ReplacementText, Blanks(26) + "WERKEN MET AANGEBODEN TAKEN" + Blanks(18));
    EXPECT_EQ(table[1].SearchText, Blanks(61) + "System:" + Blanks(3));
    EXPECT_EQ(table[1].ReplacementText, Blanks(60) + "Systeem:" + Blanks(3));
    EXPECT_EQ(table[2].SearchText, Blanks(47) + "System  . . . . . :" + Blanks(3));
    EXPECT_EQ(table[2].ReplacementText, Blanks(47) + "Systeem . . . . . :" + Blanks(3));
    EXPECT_EQ(table[3].SearchText, "English" + Blanks(8));
    EXPECT_EQ(table[3].ReplacementText, "Dutch" + Blanks(10));
}

// The bytes of UTF-16LE text, made from a UTF-16 literal: an encoding of its
// own, apart from WidenText.
std::string Utf16LeBytes(std::u16string_view text) {
    std::string bytes;
    for (char16_t unit : text) {
        // Low byte first, as little-endian order asks: 'E' is 0x0045 and gives 45 00.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

std::u16string Blanks16(std::size_t count) {
    return std::u16string(count, u' ');
}

// What the program file holds, row by row, built twice from nothing but
// literal texts: every build of the table gives exactly these bytes.
TEST(PatchTable, WidenedRowsAreTheProgramsUtf16Texts) {
    const std::u16string english[] = {
        Blanks16(28) + u"Work with Submitted Jobs" + Blanks16(19),
        Blanks16(61) + u"System:" + Blanks16(3),
        Blanks16(47) + u"System  . . . . . :" + Blanks16(3),
        u"English" + Blanks16(8),
    };
    const std::u16string dutch[] = {
        Blanks16(26) + u"WERKEN MET AANGEBODEN TAKEN" + Blanks16(18),
        Blanks16(60) + u"Systeem:" + Blanks16(3),
        Blanks16(47) + u"Systeem . . . . . :" + Blanks16(3),
        u"Dutch" + Blanks16(10),
    };
    // WidenPatchTable changes the table it is given, so the second round shows that a new build
    // starts from narrow texts again and is not widened twice.
    for (int build = 0; build < 2; ++build) {
        PatchTable table = BuildPatchTable();
        WidenPatchTable(table);
        // The row number also indexes the two literal arrays, so a row added to the table needs an
        // entry in both.
        for (std::size_t row = 0; row < table.size(); ++row) {
            SCOPED_TRACE("build " + std::to_string(build + 1) + ", row " + std::to_string(row + 1));
            EXPECT_EQ(table[row].SearchText, Utf16LeBytes(english[row]));
            EXPECT_EQ(table[row].ReplacementText, Utf16LeBytes(dutch[row]));
        }
    }
}

} // namespace
