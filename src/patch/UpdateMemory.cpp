// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The check that the memory an update needs is there (UpdateMemory.h).
#include "UpdateMemory.h"

#include "AvailableMemory.h"

#include <string>

namespace corvane {
namespace {

std::string MebibyteWords(std::uint64_t bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MiB";
}

} // namespace

MemoryShortage::MemoryShortage(std::uint64_t needed, std::uint64_t available)
    : std::runtime_error("The memory available to this program is too little for the update (it "
                         "needs " +
                         MebibyteWords(needed) + ", " + MebibyteWords(available) +
                         " are available)") {}

void RequireUpdateMemory() {
    const std::uint64_t available = AvailableMemory();
    if (available < kUpdateMemory) {
        throw MemoryShortage(kUpdateMemory, available);
    }
}

} // namespace corvane
