// What the file layers of both platforms share: the reasons they report, the
// reading of the whole file and the temporary name.
// Each platform brings only its primitives (posix/, windows/TargetFile.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace corvane {

// The name no longer stands for the file that was read.
inline constexpr std::string_view kReplacedReason =
    "The file was replaced by another while it was being updated";

// An error as the system reports it: an errno on Linux, a GetLastError()
// code on Windows; 0 is none.
using SystemError = unsigned long;

// The system's own words for error; each platform has its own.
std::string SystemReason(SystemError error);

// One read of the platform: how many bytes it gave (0 where the file ends),
// or the error that stopped it.
struct ReadCount {
    std::size_t count = 0;
    SystemError error = 0;
};

// Fills bytes with the file's content from its start, one readNext after the
// other (each goes on where the last one ended). Throws UpdateFailure for the
// read of path with the system's reason, and when the file changed its length
// while it was read: it ended before bytes was full, or it has more after.
void ReadWholeFile(const std::string& path, std::span<char> bytes,
                   const std::function<ReadCount(std::span<char>)>& readNext);

// The name of a new file while it has no other: ".corvane-" and eight
// letters or digits, picked at random.
std::string TemporaryName();
// Whether name is one that TemporaryName() gives.
bool IsTemporaryName(std::string_view name);

} // namespace corvane
