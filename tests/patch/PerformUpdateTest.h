// What the window is told in each outcome of the update, and the table of
// paths it must refuse, shared by the portable test and each platform's rows.
#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace corvane::test {

inline constexpr const char* kWaitOn = "SetWaitNoticeVisible(true)";
inline constexpr const char* kWaitOff = "SetWaitNoticeVisible(false)";
inline constexpr const char* kPump = "PumpEvents()";
inline constexpr const char* kInvalidPath =
    "ShowMessage(Error: File Path is Invalid.  Enter correct path and try again.)";
inline constexpr const char* kTextMissing = "ShowMessage(Corvane 2000: Can not update now.  "
                                            "Program has already been updated or File Path is "
                                            "invalid.)";
inline constexpr const char* kComplete = "ShowMessage(Corvane 2000: Update is complete!)";
inline constexpr const char* kEnd = "EndProgram()";

// A path that names no readable regular file, as the user might type it.
// "<dir>" stands for a fresh folder that holds a folder "folder" and what
// MakeSpecialEntries made; '/' is the platform's separator.
struct InvalidPath {
    const char* name;
    std::string path;
};

inline void PrintTo(const InvalidPath& path, std::ostream* out) {
    *out << path.name;
}

// Entries of the platform's own kinds that no update may open (FIFOs,
// sockets, links), made in dir before each row runs. Defined per platform.
void MakeSpecialEntries(const std::filesystem::path& dir);

// Each platform instantiates it with its rows; PerformUpdateTest.cpp with
// the rows of every platform.
class InvalidPathTest : public ::testing::TestWithParam<InvalidPath> {};

} // namespace corvane::test
