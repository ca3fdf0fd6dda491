// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// A typed path with a leading "~/" starts in the home folder; no other path
// changes.
#include "ui/qt/TypedPath.h"

#include <gtest/gtest.h>
#include <ostream>

namespace corvane {
namespace {

struct TypedPathCase {
    const char* name;
    QString typed;
    QString home;
    QString expected;
};

void PrintTo(const TypedPathCase& row, std::ostream* out) {
    *out << row.name;
}

class TypedPath : public ::testing::TestWithParam<TypedPathCase> {};

TEST_P(TypedPath, IsReadAsAFileDialogReadsIt) {
    EXPECT_EQ(PathFromTyped(GetParam().typed, GetParam().home), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    , TypedPath,
    ::testing::Values(
        TypedPathCase{"TildeSlash", "~/.wine/Corvane.exe", "/home/anna",
                      "/home/anna/.wine/Corvane.exe"},
        TypedPathCase{"TildeSlashAlone", "~/", "/home/anna", "/home/anna/"},
        TypedPathCase{"HomeWithTrailingSlash", "~/a.exe", "/home/anna/", "/home/anna/a.exe"},
        TypedPathCase{"HomeIsTheRoot", "~/a.exe", "/", "/a.exe"},
        TypedPathCase{"TildeAlone", "~", "/home/anna", "~"},
        TypedPathCase{"TildeOfAnotherUser", "~bert/a.exe", "/home/anna", "~bert/a.exe"},
        TypedPathCase{"TildeLaterInThePath", "/srv/~/a.exe", "/home/anna", "/srv/~/a.exe"},
        TypedPathCase{"BlankBeforeTheTilde", " ~/a.exe", "/home/anna", " ~/a.exe"},
        TypedPathCase{"WindowsPath", "C:\\Program Files\\Corvane\\Corvane.exe", "/home/anna",
                      "C:\\Program Files\\Corvane\\Corvane.exe"},
        TypedPathCase{"NoHome", "~/a.exe", "", "~/a.exe"}),
    [](const ::testing::TestParamInfo<TypedPathCase>& info) { return info.param.name; });

} // namespace
} // namespace corvane
