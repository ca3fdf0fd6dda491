// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// A power cut at any moment of an update, on real file systems: every write
// and flush that the file system sends to its disk during a real update is
// recorded, and every state a cut could leave on the disk is mounted (its
// journal replayed) and looked at. Only what a flush made durable survives
// a cut for certain; of the writes since, any may have landed, each in
// 512-byte sectors.
#include "patch/FileLayer.h"
#include "patch/PerformUpdate.h"
#include "powercut/RecordedDisk.h"
#include "support/ChildProcess.h"
#include "support/ExpectedMessages.h"
#include "support/MountedFileSystem.h"
#include "support/ProgramImages.h"
#include "support/RecordingNotifier.h"
#include "support/TestFolder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <optional>
#include <random>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

using namespace corvane::test;

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::size_t kSector = 512;
constexpr std::size_t kBlock = 4096;
constexpr std::size_t kProgramSize = 16 * 1024;
const char* const kFolderName = "install";

// The program: each text straddles a sector boundary inside its words, so
// that a write torn there leaves it neither English nor Dutch. Before the
// texts stands a Dutch text of each row, after them a second copy of each
// English text: neither may change what a run makes of a torn file.
std::string ProgramWith(const std::vector<std::string>& texts) {
    // Where each row's sector boundary falls: in "Work with", "System:",
    // "System  . . ." and "English".
    const std::size_t wordsBeforeTheCut[] = {70, 124, 100, 6};
    const auto dutch = WideReplacementTexts();
    const auto english = WideSearchTexts();
    std::vector<Placement> placements;
    for (std::size_t row = 0; row < texts.size(); ++row) {
        placements.push_back({16 + 200 * row, dutch[row]});
        placements.push_back({(row + 2) * kSector - wordsBeforeTheCut[row], texts[row]});
        placements.push_back({8192 + 400 * row, english[row]});
    }
    return MakeProgramImage(kProgramSize, placements);
}

const std::string& Original() {
    static const std::string image = ProgramWith(WideSearchTexts());
    return image;
}

const std::string& Updated() {
    static const std::string image = ProgramWith(WideReplacementTexts());
    return image;
}

struct PowerCutCase {
    FileSystemKind kind;
    std::uint64_t imageMiB; // the least each file system can be made in
    bool inPlace;           // else the new file swapped in
    // Crash states of pieces picked at random, per flush, besides the
    // states where the writes since the flush landed in order.
    int randomStatesPerFlush;
    // The Windows program's engine under Wine, in a process of its own (the
    // Windows build's update driver, CORVANE_WINDOWS_UPDATE_DRIVER, run by
    // its CORVANE_WINE_RUN), instead of this program's engine.
    bool windowsEngine = false;
};

std::string NameOf(const PowerCutCase& c) {
    return NameOf(c.kind) + (c.inPlace ? "InPlace" : "NewFile");
}

// The Windows engine's update of program under Wine; the outcome as the
// update driver writes it (OutcomeOfUpdate), or why it did not run.
std::string UpdateWithTheWindowsEngine(const fs::path& program, const fs::path& scratch) {
    const char* const wineRun = std::getenv("CORVANE_WINE_RUN");
    const char* const driver = std::getenv("CORVANE_WINDOWS_UPDATE_DRIVER");
    const fs::path outcome = scratch / "outcome";
    if (!RunQuietly({wineRun, driver, "Z:" + program.string(), "Z:" + outcome.string()})) {
        return "the update driver did not run";
    }
    return fs::exists(outcome) ? ReadFileBytes(outcome) : "no outcome";
}

void PrintTo(const PowerCutCase& c, std::ostream* out) {
    *out << NameOf(c);
}

std::vector<std::string> MakeCommand(FileSystemKind kind, const std::string& device) {
    // No discards and no lazy initialisation: the disk sees only what the
    // update makes it write.
    switch (kind) {
    case FileSystemKind::Ext4:
        return {"mkfs.ext4",
                "-q",
                "-F",
                "-b",
                "4096",
                "-E",
                "nodiscard,lazy_itable_init=0,lazy_journal_init=0",
                device};
    case FileSystemKind::Xfs:
        return {"mkfs.xfs", "-q", "-f", "-K", "-m", "reflink=1", device};
    case FileSystemKind::Btrfs:
        return {"mkfs.btrfs", "-q", "-f", "-K", device};
    default:
        return {};
    }
}

// A file system on a loop device mounted at a folder, and unmounted when
// the object goes at the latest (else the loop device would hold the
// recorded disk's file, and the recorder could never end). A crash state of
// XFS carries the same identity as the file system it was taken from.
class Mounted {
public:
    Mounted(FileSystemKind kind, const std::string& device, const fs::path& folder)
        : folder_(folder) {
        const char* options = kind == FileSystemKind::Xfs ? "nouuid" : nullptr;
        mounted_ = ::mount(device.c_str(), folder.c_str(), NameOf(kind).c_str(), 0, options) == 0;
        error_ = mounted_ ? 0 : errno;
    }
    ~Mounted() {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;

    // 0, or the errno of the mount.
    int error() const { return error_; }
    // Unmounts it, all written; 0 or the errno.
    int Unmount() {
        if (::umount2(folder_.c_str(), 0) != 0) {
            return errno;
        }
        mounted_ = false;
        return 0;
    }

private:
    fs::path folder_;
    bool mounted_;
    int error_;
};

// Where the update said "Update is complete!": how many of the disk's events
// had been recorded by then.
class MarkingNotifier : public RecordingNotifier {
public:
    explicit MarkingNotifier(RecordedDisk& disk) : disk_(disk) {}
    void ShowMessage(const std::string& prompt, const std::string& title) override {
        if (prompt == kCompleteMessage) {
            completeAt = disk_.RecordedSoFar();
        }
        RecordingNotifier::ShowMessage(prompt, title);
    }
    std::optional<std::size_t> completeAt;

private:
    RecordedDisk& disk_;
};

// What an update did to the disk.
struct Recording {
    std::vector<DiskEvent> events;
    std::size_t completeAt = 0; // events recorded before "Update is complete!"
    std::string outcome;        // the update's last call on the notifier
};

void SyncPath(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::fsync(fd), 0) << path;
    ::close(fd);
}

// Makes the file system on the disk with the program in kFolderName, all on
// the disk, then records the update and the unmount after it.
void RecordUpdate(RecordedDisk& disk, const PowerCutCase& c, const fs::path& mountPoint,
                  Recording& recording) {
    const LoopDevice loop(disk.image());
    ASSERT_FALSE(loop.path().empty()) << "no loop device over the recorded disk";
    ASSERT_TRUE(RunQuietly(MakeCommand(c.kind, loop.path()))) << "cannot make " << NameOf(c.kind);
    Mounted mounted(c.kind, loop.path(), mountPoint);
    ASSERT_EQ(mounted.error(), 0) << std::strerror(mounted.error());
    const fs::path folder = mountPoint / kFolderName;
    fs::create_directory(folder);
    const fs::path program = folder / kProgramFileName;
    WriteFileBytes(program, Original());
    SyncPath(program);
    SyncPath(folder);
    if (c.inPlace) {
        // A folder that keeps every name takes no new file: the update goes
        // in place, on every file system alike (a full disk would not: XFS
        // and btrfs still share the old file's extents, and btrfs then has
        // no room to overwrite them).
        const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folderFd, 0);
        const int appendOnly = FS_APPEND_FL;
        ASSERT_EQ(::ioctl(folderFd, FS_IOC_SETFLAGS, &appendOnly), 0);
        ::close(folderFd);
    }
    {
        const int root = ::open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(root, 0);
        ASSERT_EQ(::syncfs(root), 0);
        ::close(root);
    }

    disk.StartRecording();
    if (c.windowsEngine) {
        // "Update is complete!" comes just before the driver ends: every
        // event recorded by then counts as before it (which checks less of
        // that moment than the Linux engine's own mark).
        const TempDir scratch;
        recording.outcome = UpdateWithTheWindowsEngine(program, scratch.path());
        recording.completeAt =
            recording.outcome == kEndProgram ? disk.RecordedSoFar() : std::size_t{SIZE_MAX};
    } else {
        MarkingNotifier notifier(disk);
        corvane::PerformUpdate(program.string(), notifier);
        recording.outcome = notifier.calls.empty() ? "" : notifier.calls.back();
        recording.completeAt = notifier.completeAt.value_or(SIZE_MAX);
    }
    ASSERT_EQ(mounted.Unmount(), 0);
    recording.events = disk.StopRecording();
}

// A disk state a power cut may leave: every write before a flush, and some
// of the writes after it.
struct CrashState {
    std::string name;
    std::vector<DiskPiece> pieces;
    bool afterComplete; // may be a cut after "Update is complete!"
};

// The pieces in which a write may land: each 512-byte sector of the
// program's content on its own (a text may straddle two of them), the file
// system's own bytes in whole blocks of 4 KiB. (A file system's torn block
// fails its own checks, such as the checksum of ext4's superblock, and the
// file system then refuses to mount: no program can mend that.)
void AppendPieces(const DiskEvent& write, std::vector<DiskPiece>& pieces) {
    static const std::string images[] = {Original(), Updated()};
    static const std::unordered_set<std::string_view> programSectors = [] {
        std::unordered_set<std::string_view> sectors;
        for (const std::string& image : images) {
            for (std::size_t at = 0; at < image.size(); at += kSector) {
                sectors.insert(std::string_view(image).substr(at, kSector));
            }
        }
        return sectors;
    }();
    const std::string_view bytes = write.bytes;
    bool extendable = false; // the last piece holds the file system's own bytes
    for (std::size_t at = 0; at < bytes.size(); at += kSector) {
        const std::uint64_t offset = write.offset + at;
        const std::string_view sector = bytes.substr(at, kSector);
        const bool ofProgram = programSectors.contains(sector);
        if (!ofProgram && extendable && offset % kBlock != 0) {
            pieces.back().bytes = bytes.substr(at - pieces.back().bytes.size(),
                                               pieces.back().bytes.size() + sector.size());
        } else {
            pieces.push_back({offset, sector});
        }
        extendable = !ofProgram;
    }
}

std::vector<CrashState> CrashStatesOf(const Recording& recording, int randomStatesPerFlush) {
    const std::vector<DiskEvent>& events = recording.events;
    std::vector<CrashState> states;
    std::mt19937 random(27);
    std::vector<DiskPiece> durable;
    std::size_t start = 0;
    for (std::size_t flush = 0; start <= events.size(); ++flush) {
        std::size_t end = start;
        while (end < events.size() && !events[end].flush) {
            ++end;
        }
        const bool last = end == events.size();
        const bool afterComplete = end >= recording.completeAt;
        const std::string epoch = "flush " + std::to_string(flush);
        std::vector<DiskPiece> landed;
        for (std::size_t next = start; next < end; ++next) {
            AppendPieces(events[next], landed);
        }
        // In order: the first few pieces since the flush landed.
        for (std::size_t count = 0; count < landed.size() || (last && count == landed.size());
             ++count) {
            std::vector<DiskPiece> pieces = durable;
            pieces.insert(pieces.end(), landed.begin(), landed.begin() + count);
            states.push_back({epoch + ", " + std::to_string(count) + " pieces in order",
                              std::move(pieces), afterComplete});
        }
        // In any order: some of them landed.
        for (int picked = 0; picked < randomStatesPerFlush && landed.size() > 1; ++picked) {
            std::vector<DiskPiece> subset = durable;
            for (const DiskPiece& piece : landed) {
                if (random() % 2 == 0) {
                    subset.push_back(piece);
                }
            }
            states.push_back(
                {epoch + ", pieces at random #" + std::to_string(picked), subset, afterComplete});
        }
        for (std::size_t next = start; next < end; ++next) {
            durable.push_back({events[next].offset, events[next].bytes});
        }
        start = end + 1;
    }
    return states;
}

enum class Found { Original, Updated, Finished };

struct Tally {
    int tried = 0;
    int afterComplete = 0;
    int original = 0;
    int updated = 0;
    int finished = 0;
    int withLeftover = 0;
    std::vector<std::string> problems;
};

// Which rows of a file that is neither the original nor the updated one are
// English, Dutch or something else, for the report.
std::string RowsOf(const std::string& bytes) {
    const std::string& english = Original();
    const std::string& dutch = Updated();
    if (bytes.size() != english.size()) {
        return std::to_string(bytes.size()) + " bytes";
    }
    std::string rows;
    for (const std::string& text : WideSearchTexts()) {
        const std::size_t at = english.find(text);
        const std::string_view now(bytes.data() + at, text.size());
        rows += now == std::string_view(english).substr(at, text.size()) ? 'E'
                : now == std::string_view(dutch).substr(at, text.size()) ? 'D'
                                                                         : '?';
    }
    return "rows " + rows;
}

// Looks at the program and what is beside it in a mounted crash state; the
// problems go to tally.
void CheckState(const fs::path& mountPoint, const CrashState& state, bool inPlace, Tally& tally) {
    const std::string& english = Original();
    const std::string& dutch = Updated();
    const fs::path folder = mountPoint / kFolderName;
    const fs::path program = folder / kProgramFileName;
    const auto problem = [&](const std::string& what) {
        tally.problems.push_back(state.name + ": " + what);
    };
    std::error_code error;
    if (!fs::is_regular_file(program, error)) {
        problem("the program file is missing");
        return;
    }
    // A copy of the update's own may be left where the cut came between
    // linking the new file and the exchange (the new content), or between
    // the exchange and the removal of the old content: always a whole copy.
    bool leftover = false;
    for (const std::string& entry : EntriesOf(folder)) {
        if (entry == kProgramFileName) {
            continue;
        }
        const std::string copy = ReadFileBytes(folder / entry);
        if (inPlace || !corvane::IsTemporaryName(entry) || (copy != english && copy != dutch)) {
            problem("an entry " + entry + " is left, " + RowsOf(copy));
        }
        leftover = true;
    }
    tally.withLeftover += leftover ? 1 : 0;

    const std::string bytes = ReadFileBytes(program);
    std::optional<Found> found;
    if (bytes == english) {
        found = Found::Original;
    } else if (bytes == dutch) {
        found = Found::Updated;
    } else if (inPlace) {
        // Half updated: the next run must finish it.
        RecordingNotifier notifier;
        corvane::PerformUpdate(program.string(), notifier);
        if (ReadFileBytes(program) == dutch && !notifier.calls.empty() &&
            notifier.calls.back() == kEndProgram) {
            found = Found::Finished;
        } else {
            problem("a half-updated file (" + RowsOf(bytes) + ") that the next update left " +
                    RowsOf(ReadFileBytes(program)) + ", saying " +
                    (notifier.calls.size() > 2 ? notifier.calls[2] : std::string("nothing")));
            return;
        }
    } else {
        problem("a mixed file, " + RowsOf(bytes));
        return;
    }
    if (state.afterComplete && found != Found::Updated) {
        problem(std::string("not the updated file after \"Update is complete!\" but ") +
                (found == Found::Original ? "the original" : "a half-updated one"));
    }
    tally.afterComplete += state.afterComplete ? 1 : 0;
    ++(found == Found::Original  ? tally.original
       : found == Found::Updated ? tally.updated
                                 : tally.finished);
}

class PowerCut : public ::testing::TestWithParam<PowerCutCase> {};

// In every state: the original file, the updated one, or (in place only) one
// that the next update finishes; after "Update is complete!", the updated one.
TEST_P(PowerCut, LeavesTheOriginalOrTheUpdatedFile) {
    const PowerCutCase& c = GetParam();
    RecordedDisk disk(c.imageMiB * kMiB);
    if (!disk.served()) {
        GTEST_SKIP() << disk.whyNot();
    }
    if (LoopDevice probe(disk.image()); probe.path().empty()) {
        GTEST_SKIP() << "no loop device here";
    }
    if (!RunQuietly({"which", MakeCommand(c.kind, "")[0]})) {
        GTEST_SKIP() << MakeCommand(c.kind, "")[0] << " is missing";
    }
    if (c.windowsEngine && (std::getenv("CORVANE_WINE_RUN") == nullptr ||
                            std::getenv("CORVANE_WINDOWS_UPDATE_DRIVER") == nullptr)) {
        GTEST_SKIP() << "the Windows engine runs from the Windows build's tests, which set "
                        "CORVANE_WINE_RUN and CORVANE_WINDOWS_UPDATE_DRIVER";
    }
    const TempDir mountDir;
    const fs::path mountPoint = mountDir / "mnt";
    fs::create_directory(mountPoint);

    Recording recording;
    RecordUpdate(disk, c, mountPoint, recording);
    if (HasFatalFailure()) {
        return;
    }
    ASSERT_EQ(recording.outcome, kEndProgram);

    int writes = 0;
    int flushes = 0;
    int flushesBeforeComplete = 0;
    for (std::size_t i = 0; i < recording.events.size(); ++i) {
        (recording.events[i].flush ? flushes : writes) += 1;
        flushesBeforeComplete += recording.events[i].flush && i < recording.completeAt ? 1 : 0;
    }

    Tally tally;
    for (const CrashState& state : CrashStatesOf(recording, c.randomStatesPerFlush)) {
        disk.SetState(state.pieces);
        const LoopDevice loop(disk.image());
        ASSERT_FALSE(loop.path().empty());
        ++tally.tried;
        Mounted mounted(c.kind, loop.path(), mountPoint);
        if (mounted.error() != 0) {
            tally.problems.push_back(state.name +
                                     ": does not mount: " + std::strerror(mounted.error()));
            continue;
        }
        CheckState(mountPoint, state, c.inPlace, tally);
        ASSERT_EQ(mounted.Unmount(), 0);
    }

    std::printf("%s: %d writes, %d flushes (%d before \"Update is complete!\"); %d states "
                "tried (%d of them after it): %d original, %d updated, %d half-updated and "
                "finished by the next "
                "update, %d with a leftover copy; %zu wrong\n",
                NameOf(c).c_str(), writes, flushes, flushesBeforeComplete, tally.tried,
                tally.afterComplete, tally.original, tally.updated, tally.finished,
                tally.withLeftover, tally.problems.size());
    for (std::size_t i = 0; i < tally.problems.size() && i < 10; ++i) {
        std::printf("  %s\n", tally.problems[i].c_str());
    }
    EXPECT_TRUE(tally.problems.empty()) << tally.problems.size() << " states went wrong";
    EXPECT_GT(tally.updated, 0) << "no state held the update";
}

// The least image each file system takes: XFS asks for 300 MiB. The long
// schedule picks many more states at random.
std::vector<PowerCutCase> EveryFileSystemAndWay(int randomStatesPerFlush) {
    std::vector<PowerCutCase> cases;
    for (const auto& [kind, imageMiB] :
         {std::pair{FileSystemKind::Ext4, 32}, std::pair{FileSystemKind::Xfs, 300},
          std::pair{FileSystemKind::Btrfs, 128}}) {
        for (const bool inPlace : {false, true}) {
            cases.push_back(
                {kind, static_cast<std::uint64_t>(imageMiB), inPlace, randomStatesPerFlush});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(FileSystems, PowerCut, ::testing::ValuesIn(EveryFileSystemAndWay(4)),
                         [](const auto& info) { return NameOf(info.param); });
INSTANTIATE_TEST_SUITE_P(ManyStates, PowerCut, ::testing::ValuesIn(EveryFileSystemAndWay(24)),
                         [](const auto& info) { return NameOf(info.param); });
// The Windows engine's swap under Wine, on ext4 (run by the Windows build's
// tests: tests/windows/CMakeLists.txt).
INSTANTIATE_TEST_SUITE_P(WindowsEngine, PowerCut,
                         ::testing::Values(PowerCutCase{FileSystemKind::Ext4, 32, false, 4, true}),
                         [](const auto& info) { return NameOf(info.param); });

} // namespace
