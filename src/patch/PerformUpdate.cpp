// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The update as the window starts it: open, read, replace, write, and tell the user.
#include "PerformUpdate.h"

#include "ByteReplace.h"
#include "InPlaceRecord.h"
#include "PatchTable.h"
#include "TargetFile.h"
#include "UpdateFailure.h"

#include <exception>

namespace corvane {
namespace {

const std::string kProgramTitle = "Corvane 2000";
const std::string kInvalidPathMessage = "File Path is Invalid.  Enter correct path and try again.";
const std::string kTextMissingMessage =
    "Can not update now.  Program has already been updated or File Path is invalid.";
const std::string kCompleteMessage = "Update is complete!";

// The file's content, or a failure of the read that names the file when it
// would not fit in the memory this program may take.
TargetBytes ReadWithinMemory(TargetFile& file) {
    try {
        return file.Read();
    } catch (const MemoryShortage& shortage) {
        throw UpdateFailure(file.path(), UpdateStep::Read, shortage.what());
    }
}

// What a report says of the file a failed update left.
std::string StateWords(FileState state) {
    switch (state) {
    case FileState::Unchanged:
        return "The file has not been changed.";
    case FileState::MayBePartlyChanged:
        return "The file may be partly changed: restore it from the program's installer.";
    case FileState::UpdatedButNotSaved:
        return "The file holds the update, but the system did not confirm that it is saved on "
               "the disk: after a power cut it may hold its old content again.";
    }
    return {};
}

} // namespace

void PerformUpdate(const std::string& path, UserNotifier& notifier) {
    notifier.SetWaitNoticeVisible(true);
    notifier.PumpEvents();

    PatchTable table = BuildPatchTable();
    WidenPatchTable(table);

    // The path is resolved here, once; the file stays open to the end.
    std::optional<TargetFile> file = TargetFile::Open(path);
    if (!file) {
        notifier.SetWaitNoticeVisible(false);
        notifier.ShowMessage(kInvalidPathMessage, "Error");
        return;
    }

    TargetBytes target = ReadWithinMemory(*file);
    // Before the texts are replaced in memory: a copy is recognised by
    // the file's content as it is. Whichever way this update ends.
    file->RemoveLeftoverCopies(target.bytes(), table);

    // An update in place that a power cut or a kill stopped left its record
    // with the file: such a file is finished exactly where it was writing.
    // One stopped after its last write left an updated file, which is
    // refused as any updated file is.
    std::optional<std::vector<ChangedSpan>> changes;
    HalfUpdate half;
    if (const std::optional<std::string> record = file->ReadInPlaceRecord()) {
        half = FinishHalfUpdate(table, target.bytes(), *record);
    }
    switch (half.state) {
    case HalfUpdate::State::Unfinished:
        changes = std::move(half.changes);
        break;
    case HalfUpdate::State::Done:
        file->DropInPlaceRecord();
        break;
    case HalfUpdate::State::NotThisFile:
        changes = ReplaceFirstOccurrences(table, target.bytes());
        break;
    }
    if (!changes) {
        notifier.ShowMessage(kTextMissingMessage, kProgramTitle);
        notifier.SetWaitNoticeVisible(false);
        return;
    }

    file->Replace(target.bytes(), *changes);
    notifier.ShowMessage(kCompleteMessage, kProgramTitle);
    notifier.EndProgram();
}

std::optional<std::string> PerformUpdateOrReport(const std::string& path, UserNotifier& notifier) {
    try {
        PerformUpdate(path, notifier);
    } catch (const UpdateFailure& failure) {
        return std::string(failure.what()) + ".\n\n" + StateWords(failure.state());
    } catch (const std::exception& error) {
        return "Could not update \"" + path + "\": " + error.what() + ".";
    }
    return std::nullopt;
}

} // namespace corvane
