// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// Waiting on a condition with a deadline, the tests' one way to wait for another process.
#pragma once

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <iomanip>
#include <sstream>
#include <string>
#include <thread>

namespace corvane::test {

using namespace std::chrono_literals;

// Checks condition again and again until it holds or the deadline passes.
// A failed wait reads, in an assertion, as what was waited for and for how
// long: "waited 20.0 s (the deadline) for <what>, in vain". The time is
// measured, as a busy machine may stretch a single check.
inline ::testing::AssertionResult WaitUntil(const std::string& what,
                                            const std::function<bool()>& condition,
                                            std::chrono::milliseconds deadline = 20s) {
    const auto start = std::chrono::steady_clock::now();
    while (!condition()) {
        const auto waited = std::chrono::steady_clock::now() - start;
        if (waited > deadline) {
            std::ostringstream message;
            message << std::fixed << std::setprecision(1) << "waited "
                    << std::chrono::duration<double>(waited).count() << " s (deadline "
                    << std::chrono::duration<double>(deadline).count() << " s) for " << what
                    << ", in vain";
            return ::testing::AssertionFailure() << message.str();
        }
        std::this_thread::sleep_for(10ms); // the pace of checking, not a synchronisation
    }
    return ::testing::AssertionSuccess();
}

} // namespace corvane::test
