// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Linked into the Windows tests that run the update: under Wine, which
// stands in for Windows here, they let the update swap in a new file where
// it would on Windows. The program itself updates in place under Wine (it
// cannot keep a file's group there); the tests that check that say so.
#include "patch/windows/WindowsFileLayer.h"

namespace {

const bool swapUnderWine = [] {
    corvane::windows::SetSwapUnderWine(true);
    return true;
}();

} // namespace
