// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// A typed path with a leading "~/" starts in the home folder; no other path
// changes.
#include "ui/qt/TypedPath.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <pwd.h>
#include <unistd.h>

namespace corvane {
namespace {

// Checks how PathFromTyped turns typed text into a path, first with a home folder passed in and
// then with the one it finds itself. The table rows pass the home folder, so they do not depend on
// the environment. The TypedHome tests leave it out and change HOME through a guard object, which
// must live until the call has returned.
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

// The rows fix the joint between home and rest: "/home/anna/" and "~/a.exe" give one slash, not
// two, and the home "/" gives "/a.exe". With an empty home the text stays as typed.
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

// Sets HOME for one test and puts back what was there.
class HomeVariable {
public:
    // A null pointer unsets HOME, while "" leaves it set but empty.
    explicit HomeVariable(const char* value) {
        // Asked first because qgetenv gives an empty array both for an unset and for an empty
        // variable.
        if (qEnvironmentVariableIsSet("HOME")) {
            saved_ = qgetenv("HOME");
        }
        if (value == nullptr) {
            qunsetenv("HOME");
        } else {
            qputenv("HOME", value);
        }
    }
    ~HomeVariable() {
        if (saved_) {
            qputenv("HOME", *saved_);
        } else {
            qunsetenv("HOME");
        }
    }
    // A copy would restore HOME a second time, at a moment of its own.
    HomeVariable(const HomeVariable&) = delete;
    HomeVariable& operator=(const HomeVariable&) = delete;

private:
    // Empty when HOME was not set, so the destructor unsets it again.
    std::optional<QByteArray> saved_;
};

TEST(TypedHome, IsHomeWhenSet) {
    HomeVariable home("/home/anna");
    EXPECT_EQ(PathFromTyped("~/a.exe"), "/home/anna/a.exe");
}

// Without HOME a shell still finds the home folder; "~/" must not become a
// folder named "~" in the working folder.
TEST(TypedHome, ComesFromTheUserDatabaseWithoutHome) {
    const passwd* user = getpwuid(geteuid());
    if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] == '\0') {
        GTEST_SKIP() << "the user database has no home folder for user " << geteuid();
    }
    // Copied at once, as getpwuid's result may be overwritten by a later lookup.
    const QString expected = QFile::decodeName(user->pw_dir) + "/a.exe";
    // The cast gives both values one type, without which the list's type cannot be deduced.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        HomeVariable home(value);
        // cleanPath covers a home of "/", where the joined text is "//a.exe" but the path is
        // "/a.exe".
        EXPECT_EQ(PathFromTyped("~/a.exe"), QDir::cleanPath(expected))
            << "with HOME " << (value == nullptr ? "unset" : "empty");
    }
}

} // namespace
} // namespace corvane
