// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The path field's start value (PresetPath.h).
#include "PresetPath.h"

#include "TargetFile.h"

namespace corvane {
namespace {

bool OpensAsRegularFile(const std::string& path) {
    return TargetFile::Open(path).has_value();
}

} // namespace

std::string FindPresetPath(std::span<const std::string> candidates) {
    for (const std::string& candidate : candidates) {
        if (OpensAsRegularFile(candidate)) {
            return candidate;
        }
    }
    return candidates.front();
}

} // namespace corvane
