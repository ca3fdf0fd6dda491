// The tests' child processes: fork, exec, wait and kill in one place.
#include "ChildProcess.h"

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

extern char** environ;

namespace corvane::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& environment,
                           int inheritedFd, Output output) {
    // Everything the child needs is prepared before fork: between fork and
    // exec only async-signal-safe calls are allowed.
    std::vector<std::string> envText;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool overridden = false;
        for (const auto& [name, value] : environment) {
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
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM); // never outlive a test that crashed
        if (errorPipe[1] >= 0) {
            ::dup2(errorPipe[1], STDERR_FILENO);
        }
        if (nullFd >= 0) {
            ::dup2(nullFd, STDIN_FILENO);
            ::dup2(nullFd, STDOUT_FILENO);
            ::dup2(nullFd, STDERR_FILENO);
        }
        for (int fd = 3; fd < 1024; ++fd) {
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
    if (errorPipe[1] >= 0) {
        ::close(errorPipe[1]);
        standardErrorFd_ = errorPipe[0];
    }
}

ChildProcess::ChildProcess(const std::function<int()>& body) {
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::system_error(errno, std::generic_category(), "fork");
    }
    if (pid_ == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::_exit(body());
    }
}

ChildProcess::~ChildProcess() {
    if (IsRunning()) {
        ::kill(pid_, SIGTERM);
        WaitStatus();
    }
    if (standardErrorFd_ >= 0) {
        ::close(standardErrorFd_);
    }
}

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

bool ChildProcess::IsRunning() {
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
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        waitStatus_ = status;
    }
    return *waitStatus_;
}

int ChildProcess::Kill() {
    if (IsRunning()) {
        ::kill(pid_, SIGKILL);
    }
    return WaitStatus();
}

std::string ReadFirstLine(int fd, const std::string& what, std::chrono::milliseconds deadline) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd ready{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
            throw std::runtime_error(what + " did not report in time");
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
    return RunInChildProcess([&body]() -> std::string {
        const gid_t nogroup = 65534;
        const uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0) {
            return "cannot drop root's rights";
        }
        return body();
    });
}

bool RunQuietly(const std::vector<std::string>& command) {
    ChildProcess child(command, {}, -1, ChildProcess::Output::Discarded);
    const int status = child.WaitStatus();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace corvane::test
