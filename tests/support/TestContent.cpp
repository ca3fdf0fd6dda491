// Test fixtures that every platform builds (TestContent.h).
#include "TestContent.h"

#include "patch/PatchTable.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace corvane::test {

// directory_iterator gives entries in no set order, so the sort is what lets a test compare the
// result with a fixed list. Subfolders appear by name and are not entered.
std::vector<std::string> EntriesOf(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened fails here as well: the stream is already in a failed state,
    // write does nothing, and flush leaves the state as it is. Without the flush, an error on
    // buffered bytes would surface in the destructor, which reports nothing.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

namespace {
// Both calls walk the same table in the same order, so index i of the search texts and index i of
// the replacement texts belong to one row.
std::vector<std::string> WideTexts(bool replacement) {
    std::vector<std::string> texts;
    for (const PatchEntry& entry : BuildPatchTable()) {
        texts.push_back(WidenText(replacement ? entry.ReplacementText : entry.SearchText));
    }
    return texts;
}
} // namespace

std::vector<std::string> WideSearchTexts() {
    return WideTexts(false);
}
std::vector<std::string> WideReplacementTexts() {
    return WideTexts(true);
}

std::string MakeProgramImage(std::size_t size, const std::vector<Placement>& placements) {
    // Filler bytes from 0x80 up can never start or continue a widened ASCII
    // text, so the image holds exactly the texts placed into it.
    std::mt19937 random(2000);
    // The distribution draws ints, since the standard does not allow char as its type; the cast
    // below brings the value back to one byte.
    std::uniform_int_distribution<int> high(0x80, 0xFF);
    std::string image(size, '\0');
    for (char& c : image) {
        c = static_cast<char>(high(random));
    }
    for (const Placement& placement : placements) {
        // Overwrites as many bytes as the text has, so the image keeps its size as long as offset
        // plus length stays within it. A text running over the end would make the image longer,
        // and an offset beyond the end throws std::out_of_range.
        image.replace(placement.offset, placement.bytes.size(), placement.bytes);
    }
    return image;
}

namespace {
// Rows 3, 1, 4, 2 in file order; offsets even and odd.
const std::size_t kImageSize = 4096;
// Indexed by table row: row 1 goes to 1001, row 2 to 2500, row 3 to 201 and row 4 to 1800.
// PlacementsOf needs a place here for each text it is given, so a fifth row needs a fifth offset.
const std::size_t kOffsets[4] = {1001, 2500, 201, 1800};

std::vector<Placement> PlacementsOf(const std::vector<std::string>& texts) {
    std::vector<Placement> placements;
    for (std::size_t row = 0; row < texts.size(); ++row) {
        placements.push_back({kOffsets[row], texts[row]});
    }
    return placements;
}
} // namespace

std::string MakeUnpatchedImage() {
    return MakeProgramImage(kImageSize, PlacementsOf(WideSearchTexts()));
}

std::string MakePatchedImage() {
    // The generator starts from the same seed each time, so this image and the unpatched one share
    // their filler and differ only inside the places the texts cover.
    return MakeProgramImage(kImageSize, PlacementsOf(WideReplacementTexts()));
}

std::string MakeUnpatchedImage(std::size_t size) {
    // A smaller size is raised to 4096, which leaves room for the text at offset 2500. Filler is
    // drawn byte by byte from the front, so a larger image begins with the same 4096 bytes as the
    // default one.
    return MakeProgramImage(std::max(size, kImageSize), PlacementsOf(WideSearchTexts()));
}

std::string MakePatchedImage(std::size_t size) {
    return MakeProgramImage(std::max(size, kImageSize), PlacementsOf(WideReplacementTexts()));
}

void RecordingNotifier::SetWaitNoticeVisible(bool visible) {
    calls.push_back(visible ? "SetWaitNoticeVisible(true)" : "SetWaitNoticeVisible(false)");
}

void RecordingNotifier::PumpEvents() {
    calls.push_back("PumpEvents()");
}

void RecordingNotifier::ShowMessage(const std::string& prompt, const std::string& title) {
    // The title comes first in the record, the reverse of the parameter order.
    calls.push_back("ShowMessage(" + title + ": " + prompt + ")");
}

void RecordingNotifier::EndProgram() {
    calls.push_back("EndProgram()");
}

} // namespace corvane::test
