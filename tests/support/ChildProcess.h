// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The tests' child processes: a program started with an environment of its
// own, or a part of a test run in a forked copy of the test (POSIX).
#pragma once

#include "WaitUntil.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace corvane::test {

// A child process, ended with SIGTERM when the object goes if it still runs.
// It never outlives the test: it gets SIGTERM when the test process dies.
// When the test has failed by the time the object goes, it prints how the
// child ended and the last lines of its standard error.
class ChildProcess {
public:
    using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;
    // Where the program's standard error goes (its standard output is the
    // test's, unless discarded): to a file of the running test, kept after
    // the test (StandardErrorFolder()); to a pipe the test reads; nowhere.
    enum class Output { StandardErrorKept, StandardErrorCaptured, Discarded };

    // Starts the program argv[0] (looked up in PATH) with some environment
    // variables set for it (a variable without a value is removed). Only
    // standard input, output and error and inheritedFd stay open in it.
    ChildProcess(const std::vector<std::string>& argv, const Environment& environment = {},
                 int inheritedFd = -1, Output output = Output::StandardErrorKept);
    // Runs body in a forked copy of this process, which exits with body's result.
    explicit ChildProcess(const std::function<int()>& body);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool IsRunning();
    // The exit status once the process has exited normally.
    std::optional<int> ExitStatus();
    // Waits for the end and returns waitpid's status of it.
    int WaitStatus();
    // Ends the process at once (SIGKILL) and returns waitpid's status of its end.
    int Kill();
    // What the child wrote to a captured standard error, read until it
    // closes it or the deadline passes.
    std::string ReadStandardError(std::chrono::milliseconds deadline = 20s);

private:
    void ReportEnd(bool endedHere);

    pid_t pid_ = -1;
    std::string name_; // the command line, or "a forked copy of the test"
    std::string standardErrorFile_;
    int standardErrorFd_ = -1;
    std::optional<int> waitStatus_;
};

// The folder of the running test that keeps its children's standard error,
// one file a child; emptied when the test starts its first child.
std::string StandardErrorFolder();

// "exited with status 3", "killed by signal 9 (Killed)": a waitpid status.
std::string DescribeWaitStatus(int status);

// The first line a child writes to fd (without its end), as servers report
// where they listen once they are ready. Throws what when none comes
// before the deadline.
std::string ReadFirstLine(int fd, const std::string& what,
                          std::chrono::milliseconds deadline = 20s);

// Runs body in a forked child process and returns the text it returned.
std::string RunInChildProcess(const std::function<std::string()>& body);

// Runs body without root's rights (as user nobody, in a child process, when
// this process is root), so that file permissions apply to it.
std::string RunWithoutRootRights(const std::function<std::string()>& body);

// Runs a program with its arguments, its output discarded; true when it
// exited with status 0.
bool RunQuietly(const std::vector<std::string>& command);

} // namespace corvane::test
