// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Program images for the tests (ProgramImages.h).
#include "ProgramImages.h"

#include "patch/PatchTable.h"

#include <algorithm>
#include <iterator>
#include <random>

namespace corvane::test {

namespace {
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
    std::uniform_int_distribution<int> high(0x80, 0xFF);
    std::string image(size, '\0');
    for (char& c : image) {
        c = static_cast<char>(high(random));
    }
    for (const Placement& placement : placements) {
        image.replace(placement.offset, placement.bytes.size(), placement.bytes);
    }
    return image;
}

namespace {
// Rows 3, 1, 4, 2 in file order; offsets even and odd.
const std::size_t kImageSize = 4096;
const std::size_t kOffsets[] = {1001, 2500, 201, 1800};
static_assert(std::size(kOffsets) == kPatchRowCount, "one offset a row");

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
    return MakeProgramImage(kImageSize, PlacementsOf(WideReplacementTexts()));
}

std::string MakeUnpatchedImage(std::size_t size) {
    return MakeProgramImage(std::max(size, kImageSize), PlacementsOf(WideSearchTexts()));
}

std::string MakePatchedImage(std::size_t size) {
    return MakeProgramImage(std::max(size, kImageSize), PlacementsOf(WideReplacementTexts()));
}

PatchTable WidenedPatchTable() {
    PatchTable table = BuildPatchTable();
    WidenPatchTable(table);
    return table;
}

} // namespace corvane::test
