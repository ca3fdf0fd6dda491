// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Windows paths resolved through a Wine prefix that each test makes itself,
// with the folders and drive links that Wine makes.
#include "patch/posix/WinePath.h"

#include "patch/PerformUpdate.h"
#include "patch/PresetPath.h"
#include "patch/TargetFile.h"
#include "support/ExpectedMessages.h"
#include "support/ProgramImages.h"
#include "support/RecordingNotifier.h"
#include "support/TestFolder.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace corvane;
using namespace corvane::test;
using ::testing::ElementsAre;

namespace fs = std::filesystem;

namespace {

// The path most tests type. kPresetFile is the same file seen from the test's root, so a test
// makes one and looks up the other.
const std::string kPresetPath = R"(C:\Program Files\Corvane\Corvane.exe)";

// Sets environment variables for one test and puts back what was there.
class ScopedEnvironment {
public:
    // A variable that had no value before is removed, not set to an empty text: the
    // WithoutWinePrefix tests treat unset and empty as two separate cases, so putting back the
    // wrong one would change the environment for later tests.
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    // A value of none removes the variable. The old value is noted at the first call for a name
    // and kept through later ones: SetUp sets WINEPREFIX, a test may set it again, and the
    // destructor must still put back what stood there before SetUp.
    void Set(const std::string& name, const std::optional<std::string>& value) {
        if (!saved_.contains(name)) {
            // The text getenv points to may be overwritten or moved by the setenv below, so it is
            // copied into saved_ before anything is changed.
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }

private:
    // By name, the value before the first Set, or none where the variable was not set.
    std::map<std::string, std::optional<std::string>> saved_;
};

// Whether the name that FindInWinePrefix found in its folder is the file at path.
bool IsFileAt(const WineLocation& found, const fs::path& path) {
    // Device and inode together identify a file, whatever path leads to it. Both calls follow
    // links, so a link and its target count as the same file. If either name cannot be looked up,
    // the answer is false.
    struct stat first {};
    struct stat second {};
    return ::fstatat(found.folder.get(), found.name.c_str(), &first, 0) == 0 &&
           ::stat(path.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The content of the file that FindInWinePrefix found, read from its folder.
std::string ContentOf(const WineLocation& found) {
    // Opened relative to the folder's descriptor, not by a path looked up again. A link that was
    // turned elsewhere after the lookup therefore has no influence on what is read here.
    const int fd = ::openat(found.folder.get(), found.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return "(not opened)";
    }
    // Room for the short marks that tests write, such as "own" and "other"; anything past 64 bytes
    // would be cut off.
    std::string content(64, '\0');
    const ssize_t length = ::read(fd, content.data(), content.size());
    ::close(fd);
    // A failed read returns -1, which as a size would be enormous, so it becomes an empty text
    // instead.
    content.resize(length < 0 ? 0 : static_cast<std::size_t>(length));
    return content;
}

// A Wine prefix as wineboot leaves it (drive_c, dosdevices/c: -> ../drive_c,
// dosdevices/z: -> /), with D: mapped to a folder outside it and the
// uppercase link Y: that some tools make. WINEPREFIX points at it.
class WinePrefixTest : public ::testing::Test {
protected:
    // The folders come first, since create_symlink does not make the folder a link stands in. E:
    // and G: get no link on purpose: tests use them as drives that are not mapped.
    void SetUp() override {
        fs::create_directories(prefix() / "drive_c");
        fs::create_directories(prefix() / "dosdevices");
        fs::create_directories(root_ / "other");
        // A relative target is resolved from the folder that holds the link, so from dosdevices
        // this leads to the prefix's own drive_c.
        fs::create_symlink("../drive_c", prefix() / "dosdevices" / "c:");
        fs::create_symlink("/", prefix() / "dosdevices" / "z:");
        fs::create_symlink(root_ / "other", prefix() / "dosdevices" / "d:");
        // The capital matters: a test types "y:", which matches this link only if the drive
        // letter's case is ignored.
        fs::create_symlink(root_ / "other", prefix() / "dosdevices" / "Y:");
        environment_.Set("WINEPREFIX", prefix().string());
    }

    fs::path prefix() const { return root_ / "prefix"; }
    const fs::path& root() const { return root_.path(); }

    // Makes a file (and its folders) below the test's root.
    fs::path MakeFile(const std::string& relative, const std::string& bytes = "x") {
        const fs::path file = root_ / relative;
        fs::create_directories(file.parent_path());
        WriteFileBytes(file, bytes);
        return file;
    }

    // The test's root as a Z: path ("Z:\tmp\...").
    std::string RootOnDriveZ() const {
        // No separator is added after the colon: the root's absolute path begins with a slash,
        // which becomes the backslash that a Windows path needs there.
        std::string path = "Z:" + root_.path().string();
        std::replace(path.begin(), path.end(), '/', '\\');
        return path;
    }

    // Members are destroyed in reverse order, so the environment is put back before root_ goes and
    // WINEPREFIX does not outlive the folder object it was made from.
    TempDir root_;
    ScopedEnvironment environment_;
};

// One row of the table: the files are made, the typed path is looked up, and the result is
// compared with the expected file.
struct ResolveCase {
    const char* name;
    std::vector<std::string> files;      // below the test's root
    std::string typed;                   // "{root}" stands for RootOnDriveZ()
    std::optional<std::string> expected; // the file found, none for an invalid path
};

// GoogleTest finds this by the type's namespace and prints the row's name in its reports, where it
// would otherwise print the bytes of the struct.
void PrintTo(const ResolveCase& row, std::ostream* out) {
    *out << row.name;
}

class FindInWinePrefixCase : public WinePrefixTest,
                             public ::testing::WithParamInterface<ResolveCase> {};

// Runs each row through both FindInWinePrefix and TargetFile::Open, so that the lookup and the
// opening built on Windows paths cannot disagree about whether a file is there.
TEST_P(FindInWinePrefixCase, FindsTheFileWineWouldFind) {
    const ResolveCase& row = GetParam();
    for (const std::string& file : row.files) {
        MakeFile(file);
    }
    std::string typed = row.typed;
    // The root is made anew for each test, so the table cannot hold it and the placeholder is
    // filled in here. 6 is the length of "{root}"; rows without it go through unchanged.
    if (const auto at = typed.find("{root}"); at != std::string::npos) {
        typed.replace(at, 6, RootOnDriveZ());
    }

    const std::optional<WineLocation> found = FindInWinePrefix(typed);

    if (!row.expected) {
        EXPECT_FALSE(found.has_value());
        EXPECT_FALSE(TargetFile::Open(typed).has_value());
        return;
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(IsFileAt(*found, root() / *row.expected)) << found->name;
    // The name must have the spelling on the disk, not the typed one: for the row
    // OtherCaseInFolderAndFile, "Corvane.exe" is typed and "corvane.EXE" is found.
    EXPECT_EQ(found->name, fs::path(*row.expected).filename())
        << "the name is the one in the folder";
    const std::optional<TargetFile> file = TargetFile::Open(typed);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->path(), typed) << "reports name the path as it was typed";
}

// Where kPresetPath leads below the test's root: C: is the link to drive_c, and the rest of the
// path follows it.
const std::string kPresetFile = "prefix/drive_c/Program Files/Corvane/Corvane.exe";

// Some rows fix a choice. "Missing\.." cancels out in the text, though a POSIX lookup would fail
// at the missing folder. With three spellings present, the exact one wins. With none exact,
// "Corvane.EXE" matches both "corvane.exe" and "CORVANE.EXE"; the second is taken, because the
// byte of "C" (0x43) comes before that of "c" (0x63), whichever file was made first.
INSTANTIATE_TEST_SUITE_P(
    , FindInWinePrefixCase,
    ::testing::Values(
        ResolveCase{"PresetPath", {kPresetFile}, kPresetPath, kPresetFile},
        ResolveCase{"OtherCaseInFolderAndFile",
                    {"prefix/drive_c/program files/Corvane/corvane.EXE"},
                    kPresetPath,
                    "prefix/drive_c/program files/Corvane/corvane.EXE"},
        ResolveCase{"SmallDriveLetterAndSlashes",
                    {kPresetFile},
                    "c:/Program Files/Corvane/Corvane.exe",
                    kPresetFile},
        ResolveCase{"EmptyAndDotComponentsSkipped",
                    {kPresetFile},
                    R"(C:\\Program Files\.\Corvane\\Corvane.exe)",
                    kPresetFile},
        ResolveCase{"DotDotOfAFolderThatIsNotThere",
                    {kPresetFile},
                    R"(C:\Program Files\Missing\..\Corvane\Corvane.exe)",
                    kPresetFile},
        ResolveCase{"DotDotStopsAtTheDriveRoot",
                    {kPresetFile},
                    R"(C:\..\..\Program Files\Corvane\Corvane.exe)",
                    kPresetFile},
        ResolveCase{"DriveZIsTheRoot",
                    {"elsewhere/Corvane.exe"},
                    R"({root}\elsewhere\Corvane.exe)",
                    "elsewhere/Corvane.exe"},
        ResolveCase{"DriveZInAnotherCase",
                    {"Elsewhere/Corvane.exe"},
                    R"({root}\ELSEWHERE\corvane.exe)",
                    "Elsewhere/Corvane.exe"},
        ResolveCase{"DriveDMappedToAnotherFolder",
                    {"other/Games/Corvane.exe"},
                    R"(D:\Games\Corvane.exe)",
                    "other/Games/Corvane.exe"},
        ResolveCase{
            "DriveLinkInCapitals", {"other/Corvane.exe"}, R"(y:\Corvane.exe)", "other/Corvane.exe"},
        ResolveCase{"DriveWithoutLink", {"other/Corvane.exe"}, R"(E:\Corvane.exe)", std::nullopt},
        ResolveCase{
            "MissingFile", {kPresetFile}, R"(C:\Program Files\Corvane\Other.exe)", std::nullopt},
        ResolveCase{
            "MissingFolder", {kPresetFile}, R"(C:\Programs\Corvane\Corvane.exe)", std::nullopt},
        ResolveCase{"ExactOneOfTwoCaseVariants",
                    {"prefix/drive_c/Program Files/Corvane/CORVANE.EXE", kPresetFile,
                     "prefix/drive_c/Program Files/Corvane/corvane.exe"},
                    kPresetPath,
                    kPresetFile},
        ResolveCase{"FirstInByteOrderWhenNoneIsExact",
                    {"prefix/drive_c/Program Files/Corvane/corvane.exe",
                     "prefix/drive_c/Program Files/Corvane/CORVANE.EXE"},
                    R"(C:\Program Files\Corvane\Corvane.EXE)",
                    "prefix/drive_c/Program Files/Corvane/CORVANE.EXE"},
        ResolveCase{"LettersBeyondAscii",
                    {"prefix/drive_c/Spiele/Ärger ΩMEGA Ключ/Corvane.exe"},
                    R"(C:\spiele\äRGER ωmega кЛЮЧ\Corvane.exe)",
                    "prefix/drive_c/Spiele/Ärger ΩMEGA Ключ/Corvane.exe"},
        ResolveCase{"LettersThatFoldToAnotherLetter",
                    {"prefix/drive_c/Στάσις ſ µ/Corvane.exe"},
                    R"(C:\ΣΤΆΣΙΣ S Μ\Corvane.exe)",
                    "prefix/drive_c/Στάσις ſ µ/Corvane.exe"}),
    [](const auto& info) { return std::string(info.param.name); });

class NotAWindowsPath : public WinePrefixTest, public ::testing::WithParamInterface<std::string> {};

// The fixture's prefix is a working one here, so a refusal comes from the form of the path and not
// from a prefix that cannot be used.
TEST_P(NotAWindowsPath, IsLeftAsItIs) {
    EXPECT_FALSE(IsWindowsPath(GetParam()));
    EXPECT_FALSE(FindInWinePrefix(GetParam()).has_value());
}

// "C:Corvane.exe" has a drive but no separator after it, so it is relative to that drive's current
// folder. "1:" has no letter. "C" and the empty text are too short to hold a drive and a
// separator, which a check by position must notice before it reads them.
INSTANTIATE_TEST_SUITE_P(WinePrefixTest, NotAWindowsPath,
                         ::testing::Values("/usr/bin/corvane", "relative\\Corvane.exe",
                                           "C:Corvane.exe", "1:\\Corvane.exe", "C", ""));

// WINEPREFIX unset (none) or empty.
class WithoutWinePrefix : public WinePrefixTest,
                          public ::testing::WithParamInterface<std::optional<std::string>> {};

// The prefix from SetUp holds no program in these tests, so a file that is found can only have
// come from the .wine folder below HOME.
TEST_P(WithoutWinePrefix, TheHomeFoldersWineIsUsed) {
    const fs::path home = root() / "home";
    fs::create_directories(home / ".wine" / "drive_c" / "Program Files" / "Corvane");
    fs::create_directories(home / ".wine" / "dosdevices");
    // The second prefix needs its own drive link: C: is looked up in the dosdevices folder of the
    // prefix in use.
    fs::create_symlink("../drive_c", home / ".wine" / "dosdevices" / "c:");
    const fs::path program = home / ".wine/drive_c/Program Files/Corvane/Corvane.exe";
    WriteFileBytes(program, "x");
    environment_.Set("HOME", home.string());
    // With none this removes the variable that SetUp had set; with an empty text it stays set but
    // empty. Both must lead to the folder below HOME.
    environment_.Set("WINEPREFIX", GetParam());

    EXPECT_EQ(WinePrefix(), (home / ".wine").string());
    const std::optional<WineLocation> found = FindInWinePrefix(kPresetPath);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(IsFileAt(*found, program));
}

INSTANTIATE_TEST_SUITE_P(WinePrefixTest, WithoutWinePrefix,
                         ::testing::Values(std::nullopt, std::string()),
                         [](const ::testing::TestParamInfo<std::optional<std::string>>& info) {
                             // The condition asks whether there is a value, not whether it is
                             // empty, so an empty text gives "Empty" and none gives "Unset".
                             return std::string(info.param ? "Empty" : "Unset");
                         });

// WINEPREFIX naming, from the test's root, something missing, a file, or
// the prefix by a relative path, which Wine does not take.
struct Unusable {
    const char* name;
    const char* winePrefix;
    // True passes winePrefix on as it stands; false puts the test's root before it and so makes it
    // absolute.
    bool relative;
};

void PrintTo(const Unusable& row, std::ostream* out) {
    *out << row.name;
}

class UnusablePrefix : public WinePrefixTest, public ::testing::WithParamInterface<Unusable> {};

// The program is in its place in the fixture's prefix, so the lookups fail because of what
// WINEPREFIX names and not because a file is missing.
TEST_P(UnusablePrefix, GivesAnInvalidPath) {
    MakeFile(kPresetFile);
    MakeFile("file");
    const fs::path workingFolder = fs::current_path();
    // From the root, the relative name "prefix" does lead to a complete prefix. Without this step
    // the Relative row would pass merely because nothing is there.
    fs::current_path(root());
    environment_.Set("WINEPREFIX", GetParam().relative ? std::string(GetParam().winePrefix)
                                                       : (root() / GetParam().winePrefix).string());
    EXPECT_EQ(WinePrefix(), std::nullopt);
    EXPECT_FALSE(FindInWinePrefix(kPresetPath).has_value());
    EXPECT_FALSE(TargetFile::Open(kPresetPath).has_value());
    // The working folder belongs to the whole process, so later tests would otherwise start in
    // this test's root. The checks above are EXPECT and not ASSERT, so that a failed one still
    // reaches this line.
    fs::current_path(workingFolder);
}

INSTANTIATE_TEST_SUITE_P(WinePrefixTest, UnusablePrefix,
                         ::testing::Values(Unusable{"Missing", "missing", false},
                                           Unusable{"AFile", "file", false},
                                           Unusable{"Relative", "prefix", true}),
                         [](const ::testing::TestParamInfo<Unusable>& info) {
                             return std::string(info.param.name);
                         });

// The prefix is complete and holds the program, so its owner is the one reason left to refuse it.
TEST_F(WinePrefixTest, APrefixOfAnotherUserIsNotUsed) {
    if (::getuid() != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    MakeFile(kPresetFile);
    // Changes the owner of the top folder alone; drive_c and the program stay with the test's
    // user. The refusal must therefore rest on the prefix folder itself.
    ASSERT_EQ(::lchown(prefix().c_str(), 65534, 65534), 0);
    // Named directly, and through a link of this user's own.
    fs::create_symlink(prefix(), root() / "link");
    // The link belongs to the test's user while its target does not, so a check that looked at the
    // link's owner would wrongly accept the second name.
    for (const fs::path& named : {prefix(), root() / "link"}) {
        SCOPED_TRACE(named.string());
        environment_.Set("WINEPREFIX", named.string());
        EXPECT_EQ(WinePrefix(), std::nullopt);
        EXPECT_FALSE(FindInWinePrefix(kPresetPath).has_value());
    }
}

// A prefix named through a link is looked up once: the folder found lies in
// the prefix whose owner was checked, even when the link is turned to
// another prefix before the file is opened.
TEST_F(WinePrefixTest, ALinkToThePrefixIsFollowedOnce) {
    // The two programs differ in content, "own" and "other", so the text read at the end tells
    // which prefix was used.
    const fs::path program = MakeFile(kPresetFile, "own");
    const fs::path otherPrefix = root() / "other-prefix";
    MakeFile("other-prefix/drive_c/Program Files/Corvane/Corvane.exe", "other");
    fs::create_directories(otherPrefix / "dosdevices");
    fs::create_symlink("../drive_c", otherPrefix / "dosdevices" / "c:");
    const fs::path link = root() / "link";
    fs::create_symlink(prefix(), link);
    environment_.Set("WINEPREFIX", link.string());

    const std::optional<WineLocation> found = FindInWinePrefix(kPresetPath);
    ASSERT_TRUE(found.has_value());
    // Removes the link and not the prefix it leads to. From here the path in WINEPREFIX leads to
    // the other prefix, while found was obtained before the change.
    fs::remove(link);
    fs::create_symlink(otherPrefix, link);

    EXPECT_TRUE(IsFileAt(*found, program));
    // The file is opened only now, after the link was turned. Reading "own" shows that found holds
    // on to the folder itself; a path kept as text would lead to "other".
    EXPECT_EQ(ContentOf(*found), "own");
}

TEST_F(WinePrefixTest, ResolvingChangesNothingInThePrefix) {
    MakeFile(kPresetFile);
    // Lists the names in the prefix, not the contents of its files, so it notices entries that
    // were added, removed or renamed.
    const auto tree = [&] {
        std::vector<std::string> entries;
        // The iterator does not enter folders through links by default. That matters here, because
        // the link z: leads to the root of the whole file system.
        for (const auto& entry : fs::recursive_directory_iterator(prefix())) {
            entries.push_back(entry.path().string());
        }
        // The order in which a folder is listed is not specified, so the lists are sorted before
        // they are compared.
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const std::vector<std::string> before = tree();

    // A missing folder, a drive without a link and a file that is found: neither a failed lookup
    // nor a successful one may make anything.
    EXPECT_FALSE(FindInWinePrefix(R"(C:\New Folder\Corvane\Corvane.exe)").has_value());
    EXPECT_FALSE(FindInWinePrefix(R"(G:\Corvane.exe)").has_value());
    EXPECT_TRUE(FindInWinePrefix(kPresetPath).has_value());

    EXPECT_EQ(tree(), before);
}

TEST_F(WinePrefixTest, ThePresetPathIsUpdatedInThePrefix) {
    const fs::path program = MakeFile(kPresetFile, MakeUnpatchedImage());

    RecordingNotifier notifier;
    PerformUpdate(kPresetPath, notifier);

    EXPECT_EQ(notifier.calls.back(), kEndProgram);
    // Compared inside EXPECT_TRUE so that a failure does not print two whole program images.
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    EXPECT_THAT(EntriesOf(program.parent_path()), ElementsAre("Corvane.exe"));
}

// A program file with a name of the pattern of the update's temporary files
// is updated through a Windows path as through any other, never taken for
// what an earlier update left.
TEST_F(WinePrefixTest, AProgramUnderATemporaryNameIsUpdatedNotRemoved) {
    // The name starts with a dot and has the form of a temporary file, yet it is the file the user
    // typed. The folder's listing at the end must show it as the one entry.
    const fs::path program =
        MakeFile("prefix/drive_c/Corvane/.corvane-abcdefgh", MakeUnpatchedImage());

    RecordingNotifier notifier;
    PerformUpdate(R"(C:\Corvane\.corvane-abcdefgh)", notifier);

    EXPECT_EQ(notifier.calls.back(), kEndProgram);
    EXPECT_TRUE(ReadFileBytes(program) == MakePatchedImage());
    EXPECT_THAT(EntriesOf(program.parent_path()), ElementsAre(".corvane-abcdefgh"));
}

// The field's start value through the prefix: where a 64-bit prefix keeps a
// 32-bit program, "Program Files (x86)", found as a typed path is.
struct PresetLayout {
    const char* name;
    // A plain function pointer, which the rows' lambdas convert to because they capture nothing.
    // It is given drive_c and lays out the files before the lookup.
    void (*make)(const fs::path& driveC);
    // Whether the path under "Program Files (x86)" is expected; otherwise it is kPresetPath, also
    // where neither file exists.
    bool showsX86;
};

void PrintTo(const PresetLayout& row, std::ostream* out) {
    *out << row.name;
}

// The rows' lambdas have no fixture at hand and so cannot call MakeFile; this does the same for an
// absolute path.
void MakeProgramAt(const fs::path& file) {
    fs::create_directories(file.parent_path());
    WriteFileBytes(file, "MZ");
}

// Relative to drive_c, so that it can be appended to the folder each row is given; kX86Path is the
// Windows path of the same file.
const fs::path kUnderX86 = "Program Files (x86)/Corvane/Corvane.exe";
const std::string kX86Path(kProgramFilesX86Path);

class PresetPathInPrefix : public WinePrefixTest,
                           public ::testing::WithParamInterface<PresetLayout> {};

TEST_P(PresetPathInPrefix, ShowsWhatATypedPathWouldOpen) {
    GetParam().make(prefix() / "drive_c");
    // kPresetPath stands first. The row PresetAndX86 has both files and expects it to win, and the
    // row Neither expects it as the fallback.
    const std::array<std::string, 2> candidates{kPresetPath, kX86Path};

    EXPECT_EQ(FindPresetPath(candidates), GetParam().showsX86 ? kX86Path : kPresetPath);
}

INSTANTIATE_TEST_SUITE_P(
    , PresetPathInPrefix,
    ::testing::Values(PresetLayout{"UnderProgramFilesX86",
                                   [](const fs::path& c) { MakeProgramAt(c / kUnderX86); }, true},
                      PresetLayout{"FolderInAnotherCase",
                                   [](const fs::path& c) {
                                       MakeProgramAt(c / "program files (x86)/Corvane/Corvane.exe");
                                   },
                                   true},
                      PresetLayout{"FileInAnotherCase",
                                   [](const fs::path& c) {
                                       MakeProgramAt(c / "Program Files (x86)/Corvane/CORVANE.EXE");
                                   },
                                   true},
                      PresetLayout{"LinkToTheProgram",
                                   [](const fs::path& c) {
                                       MakeProgramAt(c / "Games/Corvane.exe");
                                       fs::create_directories((c / kUnderX86).parent_path());
                                       // The target is resolved from the link's own folder: two
                                       // levels up from "Program Files (x86)/Corvane" is drive_c,
                                       // and from there "Games/Corvane.exe" is the file made
                                       // above.
                                       fs::create_symlink("../../Games/Corvane.exe", c / kUnderX86);
                                   },
                                   true},
                      PresetLayout{"PresetAndX86",
                                   [](const fs::path& c) {
                                       MakeProgramAt(c / "Program Files/Corvane/Corvane.exe");
                                       MakeProgramAt(c / kUnderX86);
                                   },
                                   false},
                      PresetLayout{"Neither", [](const fs::path&) {}, false},
                      PresetLayout{"X86IsAFolder",
                                   [](const fs::path& c) { fs::create_directories(c / kUnderX86); },
                                   false},
                      PresetLayout{"X86IsAFifo",
                                   [](const fs::path& c) {
                                       fs::create_directories((c / kUnderX86).parent_path());
                                       // Opening a FIFO for reading normally waits until something
                                       // opens it for writing, so a lookup that simply opened the
                                       // name would hang here instead of failing.
                                       ASSERT_EQ(::mkfifo((c / kUnderX86).c_str(), 0600), 0);
                                   },
                                   false},
                      PresetLayout{"X86IsADanglingLink",
                                   [](const fs::path& c) {
                                       fs::create_directories((c / kUnderX86).parent_path());
                                       // The name is in the folder but leads nowhere, so finding
                                       // the entry is not enough: the link has to be followed to a
                                       // file.
                                       fs::create_symlink("Missing.exe", c / kUnderX86);
                                   },
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WinePrefixTest, WithoutAPrefixThePresetIsShown) {
    // The program is in the fixture's prefix, which WINEPREFIX no longer names below. If the x86
    // path were shown, that prefix would still be in use.
    MakeProgramAt(prefix() / "drive_c" / kUnderX86);
    environment_.Set("WINEPREFIX", (root() / "missing").string());
    const std::array<std::string, 2> candidates{kPresetPath, kX86Path};

    EXPECT_EQ(FindPresetPath(candidates), kPresetPath);
}

// A block of letters with a name as it stands and as FoldCase must return it.
struct Folding {
    const char* block;
    std::string name;
    std::string folded;
};

void PrintTo(const Folding& row, std::ostream* out) {
    *out << row.block;
}

// Needs no prefix, since FoldCase works on the text alone.
class FoldCaseBlock : public ::testing::TestWithParam<Folding> {};

TEST_P(FoldCaseBlock, FoldsItsLetters) {
    EXPECT_EQ(FoldCase(GetParam().name), GetParam().folded);
}

// Letters fold one to one: "ß" stays and does not become "ss", "Ÿ" becomes "ÿ" in another block,
// "ſ" becomes "s", and "İ" and "ı" stay apart from "i". The full-width "Ａ" is left alone although
// it has a small form. Bytes that are not UTF-8, including a lead byte at the very end, are copied
// unchanged while the "A" before them still folds.
INSTANTIATE_TEST_SUITE_P(
    FoldCase, FoldCaseBlock,
    ::testing::Values(Folding{"Ascii", "Program Files 2000.EXE", "program files 2000.exe"},
                      Folding{"Latin1Supplement", "ÀÉÎÕÜÞß×µ", "àéîõüþß×μ"},
                      Folding{"LatinExtendedA", "ĀĂĹĽŊŸŹŽſİıĸ", "āăĺľŋÿźžsİıĸ"},
                      Folding{"Greek", "ΑΩΆΏΪςϐϑϕϖϰϱϵϴϘϾ", "αωάώϊσβθφπκρεθϙͼ"},
                      Folding{"Cyrillic", "ЀЏАЯѠҊҾӀӁӍӐԮ", "ѐџаяѡҋҿӏӂӎӑԯ"},
                      Folding{"BeyondTheCoveredBlocks", "ＡⅠ", "ＡⅠ"},
                      Folding{"BytesThatAreNotUtf8", "A\xC3(\xFF\xC3", "a\xC3(\xFF\xC3"}),
    [](const ::testing::TestParamInfo<Folding>& info) { return std::string(info.param.block); });

} // namespace
