// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Stand-ins for the program file: filler bytes with the widened texts placed in them.
#pragma once

#include "patch/PatchTable.h"

#include <cstddef>
#include <string>
#include <vector>

namespace corvane::test {

// The widened English and Dutch texts of the four rows, in table order.
std::vector<std::string> WideSearchTexts();
std::vector<std::string> WideReplacementTexts();
// The patch table with its texts widened, as the update searches with it.
PatchTable WidenedPatchTable();

// A stand-in for the program file: size bytes of filler that holds no
// widened text, with the given texts written at the given offsets.
struct Placement {
    std::size_t offset;
    std::string bytes;
};
std::string MakeProgramImage(std::size_t size, const std::vector<Placement>& placements);

// A program image holding all four English texts once, out of table order
// and at even and odd offsets.
std::string MakeUnpatchedImage();
// What the update must turn MakeUnpatchedImage() into.
std::string MakePatchedImage();
// The same texts in an image of size bytes (at least 4096).
std::string MakeUnpatchedImage(std::size_t size);
std::string MakePatchedImage(std::size_t size);

} // namespace corvane::test
