// The per-user lock that lets only one copy of the program at a time pass
// the start-up guard and run.
#pragma once

#include <QString>

namespace corvane {

// Copies started at the same moment would each look for the other's window
// before it exists. The first to take this lock holds it while it runs, so a
// copy that finds it taken knows another copy runs or is starting.
class StartLock {
public:
    enum class State {
        Held,          // this copy holds it
        HeldByAnother, // another copy of this user holds it
        Unavailable,   // it cannot be taken: the window lookup alone decides
    };

    // Tries to take the lock at LockPath(), without waiting.
    StartLock();
    // Releases the lock, unless KeepUntilExit() was called.
    ~StartLock();
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

    State state() const { return state_; }

    // Leaves the lock held until the process ends; the system then releases it.
    void KeepUntilExit();

    // In XDG_RUNTIME_DIR, else in the temporary folder with the user id in its name.
    static QString LockPath();

private:
    int fd_ = -1;
    State state_ = State::Unavailable;
};

} // namespace corvane
