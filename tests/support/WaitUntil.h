// Waiting on a condition with a deadline, the tests' one way to wait for another process.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace corvane::test {

using namespace std::chrono_literals;

// Checks condition again and again until it holds or the deadline passes.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds deadline = 20s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(10ms); // the pace of checking, not a synchronisation
    }
    return true;
}

} // namespace corvane::test
