// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// A notifier that records what the update tells the window, for the tests to compare.
#pragma once

#include "patch/UserNotifier.h"

#include <string>
#include <vector>

namespace corvane::test {

// Records every call, in order, as text such as "ShowMessage(Error: ...)".
class RecordingNotifier : public UserNotifier {
public:
    void SetWaitNoticeVisible(bool visible) override;
    void PumpEvents() override;
    void ShowMessage(const std::string& prompt, const std::string& title) override;
    void EndProgram() override;

    std::vector<std::string> calls;
};

} // namespace corvane::test
