// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// What the steps of the Linux file layer share: the codes they return, the
// small steps they all take, the new file, and each step's entry point.
// Internal to src/patch/posix; the engine sees only TargetFile.h.
#pragma once

#include "patch/ChangedSpan.h"
#include "patch/FileContent.h"
#include "patch/FileLayer.h"
#include "patch/PatchTable.h"
#include "patch/UpdateFailure.h"
#include "patch/posix/UniqueFd.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <sys/stat.h>

namespace corvane::posix {

// The helpers below return 0 or the errno that stopped them. Where no errno
// says what happened, they return one of these codes of this file layer (negative,
// so never an errno); only the TargetFile members and SwapInNewFile turn
// either into an UpdateFailure.

// The name no longer stands for the file that was read; nothing the update
// made is left.
inline constexpr int kNameTaken = -1;

// The names changed again while the update undid its exchange: what each one
// holds now is not known.
inline constexpr int kNamesLost = -2;

// A new file could not be given the file's owner and group.
inline constexpr int kAnotherOwner = -3;

// A new file could not be given exactly the file's ACL or security labels.
inline constexpr int kAttributesNotKept = -4;

// How the TargetFile members report an errno, or kNameTaken or kNamesLost,
// of step.
[[noreturn]] void Fail(const std::string& path, UpdateStep step, int error);

// A call that a signal interrupted is made again, but not for ever: a file
// system that answers every call with EINTR would hold the update without
// end. After this many the call counts as failed, with errno EINTR.
inline constexpr int kInterruptionsTolerated = 300;

template <typename Call> auto RetryOnInterrupt(Call call) {
    decltype(call()) result;
    int interruptions = 0;
    do {
        result = call();
    } while (result < 0 && errno == EINTR && ++interruptions <= kInterruptionsTolerated);
    return result;
}

bool SameFile(const struct stat& a, const struct stat& b);

// Whether name in folder is (still) the file described by status; a symlink
// put in its place is not.
bool NameIsFile(int folder, const std::string& name, const struct stat& status);

// Opens the very file that located (an O_PATH descriptor) stands for, with
// flags, in opened; the path is not looked up again. This is how Linux turns
// a descriptor that can only be looked at into one that reads or writes.
int Reopen(int located, int flags, UniqueFd& opened);

// Writes bytes at offset; 0 or the errno of the failed write.
int WriteAll(int fd, std::span<const char> bytes, std::uint64_t offset);

// Reads exactly bytes.size() bytes at offset; false when it cannot.
bool ReadAllAt(int fd, std::span<char> bytes, std::uint64_t offset);

// --- The new file (NewFile.cpp) ---

// The new content, made in the folder of the file. Unnamed (O_TMPFILE) where
// the file system allows it, so that nothing is left behind if the update
// is killed before the swap, for which it gets a name; else under a short
// name of a fixed pattern from the start. Either name is removed again
// unless it is put in place. Either way it is locked while it lives, so
// that no other update takes it for a leftover.
class NewFile {
public:
    explicit NewFile(int folder) : folder_(folder) {}
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    // Removes the name the file got, unless it was put in place.
    ~NewFile();

    // Makes the file; 0 or the errno of the refusal.
    int Open();
    int fd() const { return fd_.get(); }

    // Gives the content a name in the folder; an unnamed file gets one of the
    // temporary pattern. 0 or the errno of the refusal.
    int Name();
    const std::string& name() const { return name_; }
    // The name now belongs to the file that took the place of the old one.
    void Release() { name_.clear(); }

private:
    int folder_;
    UniqueFd fd_;
    std::string name_;
};

// Makes the new content in newFile, beside the file (oldFd, described by
// status, in folder): a file with the old one's owner, group, ACL, labels,
// other attributes and mode (all but setuid and setgid), holding content:
// a clone of the old file or a copy that the kernel makes of it, with the
// changed spans written over it.
// 0, or the errno (kAnotherOwner, kAttributesNotKept, with the reason in
// notKept) of the step failedStep that stopped it; InPlaceHelps() says
// whether the file itself may be written instead.
int MakeNewFile(NewFile& newFile, int folder, int oldFd, const struct stat& status,
                const FileContent& content, std::span<const ChangedSpan> changes,
                UpdateStep& failedStep, std::string& notKept);

// Writes the spans in changes of content over the new file's copy; 0 or the
// errno of the failed write.
int WriteChanges(int fd, const FileContent& content, std::span<const ChangedSpan> changes);

// --- What the new file must have of the old one (Attributes.cpp) ---

// Gives the new file the owner and group of the old one. kAnotherOwner when
// the system does not let this user do so: the new file would then change
// who may use it.
int GiveOwnerAndGroup(int to, const struct stat& status);

// Why nothing is done when a new file could not get the file's owner and
// group and this user may not write the file itself: a file of this user's
// would change who may use the program.
std::string AnotherOwnerReason(const struct stat& status);

// Gives the new file the old one's ACL, security labels and other extended
// attributes, and then mode: last, as a write by a non-owner and a change
// of owner clear setuid and setgid. "" when done, else why the new file
// cannot have exactly the ACL, the labels or the mode, which each decide
// who may use the program.
std::string CopyAttributes(int from, int to, mode_t mode);

// --- The swap (Swap.cpp) ---

// Syncs the new file in newFile, swaps it in for name in folder, where the
// file that was read (oldFd, described by status) was, gives it setuid and
// setgid where the old one had them, and makes the swap durable. Throws
// UpdateFailure for path.
void SwapInNewFile(NewFile& newFile, const std::string& path, int folder, const std::string& name,
                   int oldFd, const struct stat& status);

// --- The update in place (InPlace.cpp) ---

// The extended attribute in which an update in place keeps its record
// (InPlaceRecord.h) while it writes. A new file never gets it.
inline constexpr char kInPlaceRecordAttribute[] = "user.corvane.in-place";

// The record that fd's file carries, if any.
std::optional<std::string> ReadRecord(int fd);
// Drops the record of fd's file, where the system lets it: a record left
// behind fits the file as it is, and the next run drops it.
void DropRecord(int fd);

// UpdateInPlace on the file name in folder, checked to be the file that was
// read (described by read, open for reading as readable). False, with
// nothing written, when this user may not write the file.
bool WriteInPlace(int folder, const std::string& name, const struct stat& read, int readable,
                  const FileContent& content, std::span<const ChangedSpan> changes,
                  const std::string& path);

// --- The clean-up of leftovers (Leftovers.cpp) ---

// Removes what killed updates of the program file (program, whose content
// is content) left in folder: files of the temporary pattern that look like
// one of its copies from outside, that no running update holds (a running
// update holds a lock on its new file, and on the old one while it swaps
// them) and whose content is provably a copy of the program's. Each is
// looked at before it is opened for reading, as another user may have put
// anything under such a name. Only where a file system cannot make unnamed
// files, or in the moment of the swap, can an update leave such a file.
void RemoveLeftovers(int folder, const struct stat& program, const FileContent& content,
                     const PatchTable& widenedTable);

} // namespace corvane::posix
