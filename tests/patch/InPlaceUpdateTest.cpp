// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The update in place as both platforms' file layers run it: only the changed
// spans are written, and a write or a sync that fails gets the old bytes
// written back, with a report that says whether they all were. The steps
// work on a real file; the failures are those a failing disk would give.
#include "patch/ByteReplace.h"
#include "patch/FileLayer.h"
#include "patch/UpdateFailure.h"
#include "support/ProgramImages.h"
#include "support/TestFolder.h"

#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using corvane::ChangedSpan;
using corvane::FileState;
using corvane::InPlaceFile;
using corvane::SystemError;
using corvane::UpdateFailure;
using corvane::UpdateStep;
using namespace corvane::test;

namespace fs = std::filesystem;

namespace {

// Any error of the system: a report gives the system's words for it.
constexpr SystemError kRefused = 5;

// Calls that go ahead first, then calls that fail (every one after the
// skipped ones when negative).
struct Refusals {
    int skip = 0;
    int failures = 0;

    bool RefuseNext() {
        if (skip > 0) {
            --skip;
            return false;
        }
        if (failures == 0) {
            return false;
        }
        failures -= failures > 0 ? 1 : 0;
        return true;
    }
};

// The steps of an update in place on a real file, with the refusals of a
// plan.
class FileWithFaults final : public InPlaceFile {
public:
    struct Plan {
        Opening opening = Opening::Opened;
        Refusals reads{};
        Refusals writes{};
        Refusals syncs{};
        SystemError keepRecord = 0; // what keeping the record gives
    };

    FileWithFaults(const fs::path& path, Plan plan)
        : path_(path), plan_(plan), reader_(path, std::ios::binary) {}

    SystemError ReadAt(std::span<char> bytes, std::uint64_t offset) override {
        reader_.seekg(static_cast<std::streamoff>(offset));
        if (plan_.reads.RefuseNext() ||
            !reader_.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
            return kRefused;
        }
        return 0;
    }

    Opening OpenForWriting() override {
        if (plan_.opening == Opening::Opened) {
            writer_.emplace(path_, std::ios::binary | std::ios::in | std::ios::out);
        }
        return plan_.opening;
    }

    SystemError WriteAt(std::span<const char> bytes, std::uint64_t offset) override {
        EXPECT_TRUE(writer_.has_value()) << "written before it was opened for writing";
        if (!writer_ || plan_.writes.RefuseNext()) {
            return kRefused;
        }
        steps_.push_back("write " + std::to_string(offset));
        writer_->seekp(static_cast<std::streamoff>(offset));
        return writer_->write(bytes.data(), static_cast<std::streamsize>(bytes.size())) ? 0
                                                                                        : kRefused;
    }

    SystemError Sync() override {
        if (!writer_ || plan_.syncs.RefuseNext()) {
            return kRefused;
        }
        steps_.push_back("sync");
        return writer_->flush() ? 0 : kRefused;
    }

    SystemError KeepRecord(std::string_view record) override {
        EXPECT_TRUE(writer_.has_value()) << "a record kept before the file was opened for writing";
        if (plan_.keepRecord == 0) {
            record_ = record;
            steps_.push_back("record");
        }
        return plan_.keepRecord;
    }

    void DropRecord() override {
        if (record_) {
            steps_.push_back("drop");
        }
        record_.reset();
    }

    bool opened() const { return writer_.has_value(); }
    // The record the file carries now.
    const std::optional<std::string>& record() const { return record_; }
    // What reached the file, in order: "record", "write <offset>", "sync", "drop".
    const std::vector<std::string>& steps() const { return steps_; }

private:
    fs::path path_;
    Plan plan_;
    std::ifstream reader_;
    std::optional<std::fstream> writer_;
    std::optional<std::string> record_;
    std::vector<std::string> steps_;
};

const std::vector<ChangedSpan> kChanges = {{4, 4}, {20, 6}, {40, 4}};

// 64 bytes with each changed span filled with a letter of its own: first
// for the first span, rest for the others.
std::string Image(char first, char rest) {
    std::string bytes(64, '.');
    for (std::size_t span = 0; span < kChanges.size(); ++span) {
        bytes.replace(kChanges[span].offset, kChanges[span].length, kChanges[span].length,
                      span == 0 ? first : rest);
    }
    return bytes;
}

const std::string kOld = Image('o', 'o');
const std::string kNew = Image('n', 'n');

struct InPlaceCase {
    const char* name;
    FileWithFaults::Plan plan;
    // The step of the failure; none when the update succeeds or is declined.
    std::optional<UpdateStep> failedStep;
    bool replaced; // the failure says another file took the name
    FileState state;
    std::string left; // the file afterwards
    bool opened;      // the file was opened for writing
};

void PrintTo(const InPlaceCase& c, std::ostream* out) {
    *out << c.name;
}

class InPlaceUpdate : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(InPlaceUpdate, LeavesTheFileAsItsReportSays) {
    const InPlaceCase& c = GetParam();
    const ProgramFolder folder(kOld);
    const fs::path& path = folder.program();
    // A byte outside every changed span differs too: it must never be written.
    std::string content = kNew;
    content[60] = 'x';

    std::optional<UpdateFailure> failure;
    bool updated = false;
    {
        FileWithFaults file(path, c.plan);
        try {
            updated = corvane::UpdateInPlace(file, corvane::FileContent::InMemory(content),
                                             kChanges, path.string());
        } catch (const UpdateFailure& thrown) {
            failure = thrown;
        }
        EXPECT_EQ(file.opened(), c.opened);
        // The record stays only with a file the next run must finish.
        EXPECT_EQ(file.record().has_value(),
                  failure && failure->state() == FileState::MayBePartlyChanged);
    }

    EXPECT_EQ(ReadFileBytes(path), c.left);
    if (!c.failedStep) {
        EXPECT_FALSE(failure) << failure->what();
        EXPECT_EQ(updated, c.left == kNew) << "says it updated the file, or did not";
        return;
    }
    ASSERT_TRUE(failure) << "no failure reported";
    EXPECT_EQ(failure->path(), path.string());
    EXPECT_EQ(failure->step(), *c.failedStep);
    EXPECT_EQ(failure->reason(),
              c.replaced ? std::string(corvane::kReplacedReason) : corvane::SystemReason(kRefused));
    EXPECT_EQ(failure->state(), c.state);
}

using Opening = InPlaceFile::Opening;
constexpr FileState kUnchanged = FileState::Unchanged;
constexpr FileState kPartly = FileState::MayBePartlyChanged;

INSTANTIATE_TEST_SUITE_P(
    FileLayer, InPlaceUpdate,
    ::testing::Values(
        InPlaceCase{"WritesOnlyTheChangedSpans", {}, {}, false, kUnchanged, kNew, true},
        // The caller then reports why no new file could be made either.
        InPlaceCase{"DeclinesAFileItMayNotWrite",
                    {.opening = Opening::MayNotWrite},
                    {},
                    false,
                    kUnchanged,
                    kOld,
                    false},
        InPlaceCase{"RefusesAnotherFileUnderTheName",
                    {.opening = Opening::Replaced},
                    UpdateStep::WriteInPlace,
                    true,
                    kUnchanged,
                    kOld,
                    false},
        InPlaceCase{"OldBytesThatCannotBeReadStopItBeforeAnyWrite",
                    {.reads = {.skip = 1, .failures = 1}},
                    UpdateStep::WriteInPlace,
                    false,
                    kUnchanged,
                    kOld,
                    false},
        InPlaceCase{"SecondWriteRefusedOnce",
                    {.writes = {.skip = 1, .failures = 1}},
                    UpdateStep::WriteInPlace,
                    false,
                    kUnchanged,
                    kOld,
                    true},
        // The old bytes of the first span cannot be written back either.
        InPlaceCase{"EveryWriteAfterTheFirstRefused",
                    {.writes = {.skip = 1, .failures = -1}},
                    UpdateStep::WriteInPlace,
                    false,
                    kPartly,
                    Image('n', 'o'),
                    true},
        InPlaceCase{"SyncRefusedOnce",
                    {.syncs = {.failures = 1}},
                    UpdateStep::SyncInPlace,
                    false,
                    kUnchanged,
                    kOld,
                    true},
        // The old bytes are back in the file, but nothing says they reached the disk.
        InPlaceCase{"EverySyncRefused",
                    {.syncs = {.failures = -1}},
                    UpdateStep::SyncInPlace,
                    false,
                    kPartly,
                    kOld,
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// The record is on the disk before the first write, and each row is on the
// disk before the next is written; the record goes once all are.
TEST(InPlaceUpdate, KeepsItsRecordUntilEveryRowIsOnTheDisk) {
    const ProgramFolder folder(kOld);
    FileWithFaults file(folder.program(), {});
    ASSERT_TRUE(corvane::UpdateInPlace(file, corvane::FileContent::InMemory(kNew), kChanges,
                                       folder.program().string()));
    EXPECT_EQ(file.steps(), (std::vector<std::string>{"record", "write 4", "sync", "write 20",
                                                      "sync", "write 40", "sync", "drop"}));
    EXPECT_FALSE(file.record());
    EXPECT_EQ(ReadFileBytes(folder.program()), kNew);
}

// Where no record can be kept, a stop after the first rows leaves a file
// that a run without the record must refuse: so the update goes ahead only
// where row 1's English text stands nowhere else, and otherwise fails
// before it writes anything.
TEST(InPlaceUpdate, WithoutARecordWritesOnlyWhatARunCannotMistake) {
    const auto english = WideSearchTexts();
    const std::vector<Placement> once = {
        {100, english[0]}, {400, english[1]}, {700, english[2]}, {1000, english[3]}};
    std::vector<Placement> row1Twice = once;
    row1Twice.push_back({1200, english[0]});
    std::vector<Placement> row2Twice = once;
    row2Twice.push_back({1200, english[1]});
    struct Case {
        const char* name;
        std::vector<Placement> texts;
        bool written;
    };
    const Case cases[] = {
        {"EachTextOnce", once, true},
        {"Row1Twice", row1Twice, false},
        {"Row2Twice", row2Twice, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = MakeProgramImage(2048, c.texts);
        std::string updated = original;
        const auto changes = corvane::ReplaceFirstOccurrences(
            WidenedPatchTable(), std::span<char>(updated.data(), updated.size()));
        ASSERT_TRUE(changes);
        const ProgramFolder folder(original);
        const std::string path = folder.program().string();
        FileWithFaults file(folder.program(), {.keepRecord = kRefused});
        std::optional<UpdateFailure> failure;
        try {
            EXPECT_TRUE(corvane::UpdateInPlace(file, corvane::FileContent::InMemory(updated),
                                               *changes, path));
        } catch (const UpdateFailure& thrown) {
            failure = thrown;
        }
        EXPECT_EQ(ReadFileBytes(folder.program()) == updated, c.written);
        if (c.written) {
            EXPECT_FALSE(failure) << failure->what();
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_EQ(ReadFileBytes(folder.program()), original);
        EXPECT_EQ(failure->step(), UpdateStep::WriteInPlace);
        EXPECT_EQ(failure->state(), FileState::Unchanged);
        EXPECT_NE(failure->reason().find(corvane::SystemReason(kRefused)), std::string::npos)
            << failure->reason();
        EXPECT_TRUE(file.steps().empty()) << "written: " << file.steps().front();
    }
}

} // namespace
