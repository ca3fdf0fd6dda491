// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The tests' child processes: fork, exec, wait and kill in one place.
#include "ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iostream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <tuple>
#include <unistd.h>

// Starts child processes, by fork and exec or as a forked copy of the test, and follows them to
// their end. A child is reaped in IsRunning() or WaitStatus(), and both keep the result in
// waitStatus_, on which ExitStatus(), Kill() and the report after a failed test build. Where a
// started program's standard error goes is settled before the fork. Further down, free functions
// use the class to fetch a text from a forked body or to run a command for its success alone.
extern char** environ;

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// How many last lines of a child's standard error a failed test shows.
constexpr std::size_t kShownLines = 25;

// For reports only, no shell reads it: an argument with a blank is put in quotes, so the arguments
// sh, -c and exit 3 show as sh -c "exit 3".
std::string CommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& arg : argv) {
        line += (line.empty() ? "" : " ");
        line += arg.find(' ') == std::string::npos ? arg : "\"" + arg + "\"";
    }
    return line;
}

// A new file in the running test's folder for a child's standard error,
// and its path; -1 when none can be made (as in a child that dropped
// root's rights), and the child's standard error is then the test's.
std::pair<int, std::string> NewStandardErrorFile(const std::string& program) {
    static std::string folderInUse; // the running test's, emptied once
    const std::string folder = StandardErrorFolder();
    std::error_code error;
    if (folder != folderInUse) {
        fs::remove_all(folder, error); // what an earlier run of this test left
        fs::create_directories(folder, error);
        folderInUse = folder;
    }
    const std::string name = fs::path(program).filename().string();
    // Numbers count per program name: starting sh, cat and sh gives 1-sh.stderr, 1-cat.stderr and
    // 2-sh.stderr. O_EXCL makes open fail with EEXIST on a taken name, so two processes never
    // share a file; any other error ends the search.
    for (int number = 1; number < 1000; ++number) {
        const std::string path = folder + "/" + std::to_string(number) + "-" + name + ".stderr";
        const int fd =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            return {fd, path};
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return {-1, ""};
}

// The last lines of a file, each indented.
std::string LastLines(const std::string& path, std::size_t wanted, std::size_t& total) {
    std::ifstream file(path);
    std::deque<std::string> lines;
    total = 0;
    for (std::string line; std::getline(file, line); ++total) {
        lines.push_back(std::move(line));
        if (lines.size() > wanted) {
            lines.pop_front();
        }
    }
    std::string text;
    for (const std::string& line : lines) {
        text += "    " + line + "\n";
    }
    return text;
}

} // namespace

std::string StandardErrorFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test == nullptr ? std::string("outside-a-test")
                                       : std::string(test->test_suite_name()) + "." + test->name();
    std::replace(name.begin(), name.end(), '/', '_'); // of parameterised tests
    return std::string(CORVANE_CHILD_STDERR_FOLDER) + "/" + name;
}

std::string DescribeWaitStatus(int status) {
    if (WIFEXITED(status)) {
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
        return "was killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
               ::strsignal(WTERMSIG(status)) + ")";
    }
    return "ended with wait status " + std::to_string(status);
}

// In the child this constructor never returns: it ends in the new program or, when exec fails, in
// _exit(127), which the parent sees as exit status 127. A failed pipe2 or fork throws instead.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& environment,
                           int inheritedFd, Output output)
    : name_(CommandLine(argv)) {
    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are allowed.
    std::vector<std::string> envText;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool overridden = false;
        for (const auto& [name, value] : environment) {
            // The = belongs to the comparison: overriding PATH must not drop a variable such as
            // PATH_INFO.
            overridden = overridden || text.rfind(name + "=", 0) == 0;
        }
        if (!overridden) {
            envText.push_back(text);
        }
    }
    for (const auto& [name, value] : environment) {
        if (value) {
            envText.push_back(name + "=" + *value);
        }
    }
    std::vector<char*> envp;
    // These pointers lead into the strings of envText, so envText must not change from here until
    // exec.
    for (std::string& text : envText) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& arg : args) {
        argp.push_back(arg.data());
    }
    argp.push_back(nullptr);

    int errorPipe[2] = {-1, -1};
    if (output == Output::StandardErrorCaptured && ::pipe2(errorPipe, O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    const int nullFd = output == Output::Discarded ? ::open("/dev/null", O_RDWR | O_CLOEXEC) : -1;
    int keptErrorFd = -1;
    if (output == Output::StandardErrorKept && !argv.empty()) {
        std::tie(keptErrorFd, standardErrorFile_) = NewStandardErrorFile(argv.front());
    }
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive a test that crashed
        if (errorPipe[1] >= 0) {
            ::dup2(errorPipe[1], STDERR_FILENO);
        }
        if (keptErrorFd >= 0) {
            ::dup2(keptErrorFd, STDERR_FILENO);
        }
        if (nullFd >= 0) {
            ::dup2(nullFd, STDIN_FILENO);
            ::dup2(nullFd, STDOUT_FILENO);
            ::dup2(nullFd, STDERR_FILENO);
        }
        for (int fd = 3; fd < 1024; ++fd) {
            // inheritedFd is spared here, but exec closes it too if it is marked close-on-exec, so
            // the caller must pass one without that flag.
            if (fd != inheritedFd) {
                ::close(fd);
            }
        }
        ::execvpe(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    if (nullFd >= 0) {
        ::close(nullFd);
    }
    if (keptErrorFd >= 0) {
        ::close(keptErrorFd);
    }
    // The parent must give up its write end, or reading would never see the end of the pipe after
    // the child closed its own. The read end now belongs to the object, which closes it in the
    // destructor.
    if (errorPipe[1] >= 0) {
        ::close(errorPipe[1]);
        standardErrorFd_ = errorPipe[0];
    }
}

ChildProcess::ChildProcess(const std::function<int()>& body) : name_("a forked copy of the test") {
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    // _exit skips destructors, exit handlers and the flushing of stdio buffers, so the copy does
    // not print the test's pending output a second time.
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::_exit(body());
    }
}

ChildProcess::~ChildProcess() {
    // Asked before the signal, so the report can tell a child that ended by itself from one ended
    // here. Before ReportEnd() runs, IsRunning() or WaitStatus() has stored the status it needs.
    const bool running = IsRunning();
    if (running) {
        ::kill(pid_, SIGTERM);
        WaitStatus();
    }
    if (::testing::Test::HasFailure()) {
        ReportEnd(running);
    }
    if (standardErrorFd_ >= 0) {
        ::close(standardErrorFd_);
    }
}

// What is read is taken out of the pipe, so a second call returns only what came later. Without a
// captured standard error the descriptor is -1 and the result is empty.
std::string ChildProcess::ReadStandardError(std::chrono::milliseconds deadline) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (standardErrorFd_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd ready{standardErrorFd_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            break;
        }
        char buffer[4096];
        const ssize_t count = ::read(standardErrorFd_, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

// Printed after the failure messages of the test, so that a failure says
// what the programs it started did.
void ChildProcess::ReportEnd(bool endedHere) {
    std::ostringstream report;
    report << "child process " << pid_ << " (" << name_ << ") "
           << (endedHere ? "still ran when the test ended, then " : "")
           << DescribeWaitStatus(*waitStatus_) << "\n";
    if (!standardErrorFile_.empty()) {
        std::size_t total = 0;
        const std::string last = LastLines(standardErrorFile_, kShownLines, total);
        if (total == 0) {
            report << "  its standard error was empty (" << standardErrorFile_ << ")\n";
        } else {
            report << "  the last " << std::min(total, kShownLines) << " of " << total
                   << " lines of its standard error (" << standardErrorFile_ << "):\n"
                   << last;
        }
    }
    std::cout << report.str() << std::flush;
}

bool ChildProcess::IsRunning() {
    // waitpid hands out the status of an ended child only once, so a stored one is used and the
    // call not repeated.
    if (waitStatus_) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        waitStatus_ = status;
        return false;
    }
    return true;
}

std::optional<int> ChildProcess::ExitStatus() {
    if (IsRunning() || !WIFEXITED(*waitStatus_)) {
        return std::nullopt;
    }
    return WEXITSTATUS(*waitStatus_);
}

int ChildProcess::WaitStatus() {
    if (!waitStatus_) {
        int status = 0;
        // A signal handler in the test can interrupt the wait with EINTR, which says nothing about
        // the child, so the wait starts again.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        waitStatus_ = status;
    }
    return *waitStatus_;
}

int ChildProcess::Kill() {
    // A child that ended earlier gets no signal, and its own status is returned.
    if (IsRunning()) {
        ::kill(pid_, SIGKILL);
    }
    return WaitStatus();
}

std::string ReadFirstLine(int fd, const std::string& what, std::chrono::milliseconds deadline) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + deadline;
    // One read may bring part of a line or more than one, so the text grows until it holds a line
    // end. Bytes after the first line are dropped and are gone from fd for later readers.
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            throw std::runtime_error("waited " + std::to_string(deadline.count()) + " ms for " +
                                     what + " to report, in vain");
        }
        char buffer[512];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            throw std::runtime_error(what + " ended without a report");
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text.substr(0, text.find('\n'));
}

std::string RunInChildProcess(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    // The child closes its copy of the read end and the parent its write end: the loop below ends
    // only once every write end is closed.
    ChildProcess child([&] {
        ::close(pipeFds[0]);
        const std::string report = body();
        [[maybe_unused]] auto written = ::write(pipeFds[1], report.data(), report.size());
        return 0;
    });
    ::close(pipeFds[1]);
    std::string report;
    char buffer[512];
    ssize_t count;
    // Reading comes before waiting, as a child with more text than the pipe holds would block in
    // write until someone reads.
    while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeFds[0]);
    const int status = child.WaitStatus();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        report += " (child process failed)";
    }
    return report;
}

std::string RunWithoutRootRights(const std::function<std::string()>& body) {
    if (::geteuid() != 0) {
        return body();
    }
    // Giving up root cannot be undone, so it happens in the child only and the test itself stays
    // root.
    return RunInChildProcess([&body]() -> std::string {
        const gid_t nogroup = 65534;
        const uid_t nobody = 65534;
        // The order matters: setuid comes last, since after it the process may no longer change
        // its groups. A failure comes back as the returned text, with exit status 0.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0) {
            return "cannot drop root's rights";
        }
        return body();
    });
}

bool RunQuietly(const std::vector<std::string>& command) {
    ChildProcess child(command, {}, -1, ChildProcess::Output::Discarded);
    // A program that could not be started exits with 127 and so counts as failed.
    const int status = child.WaitStatus();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace corvane::test
