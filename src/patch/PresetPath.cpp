// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The path field's start value (PresetPath.h).
#include "PresetPath.h"

#include "TargetFile.h"
#include "UpdateFailure.h"

namespace corvane {
namespace {

bool OpensAsRegularFile(const std::string& path) {
    try {
        return TargetFile::Open(path).has_value();
    } catch (const UpdateFailure&) {
        // A file the system turns down (in use, gone while it was opened):
        // the field keeps looking, and a typed path gets the report.
        return false;
    }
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
