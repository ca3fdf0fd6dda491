// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The notifier that records each call as text (RecordingNotifier.h).
#include "RecordingNotifier.h"

namespace corvane::test {

void RecordingNotifier::SetWaitNoticeVisible(bool visible) {
    calls.push_back(visible ? "SetWaitNoticeVisible(true)" : "SetWaitNoticeVisible(false)");
}

void RecordingNotifier::PumpEvents() {
    calls.push_back("PumpEvents()");
}

void RecordingNotifier::ShowMessage(const std::string& prompt, const std::string& title) {
    calls.push_back("ShowMessage(" + title + ": " + prompt + ")");
}

void RecordingNotifier::EndProgram() {
    calls.push_back("EndProgram()");
}

} // namespace corvane::test
