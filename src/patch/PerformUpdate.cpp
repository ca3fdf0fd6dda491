// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The update as the window starts it: open, read, replace, write, and tell the user.
#include "PerformUpdate.h"

#include "ByteReplace.h"
#include "InPlaceRecord.h"
#include "PatchTable.h"
#include "TargetFile.h"
#include "UpdateFailure.h"
#include "UpdateMemory.h"

#include <exception>

namespace corvane {
namespace {

const std::string kProgramTitle = "Corvane 2000";
const std::string kInvalidPathMessage = "File Path is Invalid.  Enter correct path and try again.";
const std::string kTextMissingMessage =
    "Can not update now.  Program has already been updated or File Path is invalid.";
const std::string kCompleteMessage = "Update is complete!";

// The file's content, read where it is, or a failure of the read that names
// the file when this program may not take the memory an update needs.
FileContent ContentWithinMemory(TargetFile& file) {
    try {
        RequireUpdateMemory();
    } catch (const MemoryShortage& shortage) {
        throw UpdateFailure(file.path(), UpdateStep::Read, shortage.what());
    }
    return file.Content();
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

    const FileContent content = ContentWithinMemory(*file);
    // Before anything is written: a copy is recognised by the file's
    // content as it is. Whichever way this update ends.
    file->RemoveLeftoverCopies(content, table);
    // An update in place that a power cut or a kill stopped left its record
    // with the file: such a file is finished exactly where it was writing.
    // One stopped after its last write left an updated file, which is
    // refused as any updated file is. Read before the copy starts, so that
    // the file's attributes are read in one order.
    const std::optional<std::string> record = file->ReadInPlaceRecord();
    // The system copies the file while it is searched.
    file->PrepareCopy(content);

    std::optional<std::vector<ChangedSpan>> changes;
    HalfUpdate half;
    if (record) {
        half = FinishHalfUpdate(table, content, *record);
    }
    switch (half.state) {
    case HalfUpdate::State::Unfinished:
        changes = std::move(half.changes);
        break;
    case HalfUpdate::State::Done:
        file->DropInPlaceRecord();
        break;
    case HalfUpdate::State::NotThisFile:
        changes = FindFirstOccurrences(table, content);
        break;
    }
    // The search stops where it found the last text: the file must still
    // have the length it had when its reading began.
    file->RequireLength(content.size());
    if (!changes) {
        notifier.ShowMessage(kTextMissingMessage, kProgramTitle);
        notifier.SetWaitNoticeVisible(false);
        return;
    }

    file->Replace(WithReplacements(content, table, *changes), *changes);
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
