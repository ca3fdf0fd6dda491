/*
 * Makes and removes the folders that tests work in, and runs a piece of a test in a forked child
 * whose text comes back through a pipe. A root process that asks to run without root's rights goes
 * through such a child, because a process that has given up root this way cannot take it back;
 * another user's process calls body directly. The parent reads the pipe to its end, then collects
 * the exit status, and marks the report if the child did not exit with 0.
 */
#include "TestFiles.h"

#include <cstdlib>
#include <grp.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace corvane::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, so it needs the string's own
    // writable buffer; pattern holds the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Tests make folders read-only; give the rights back so that all can go.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
        if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
            // A folder is visited before the iterator steps into it, so the rights added here are
            // in place when its contents are listed.
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string RunInChildProcess(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        const std::string report = body();
        [[maybe_unused]] auto written = ::write(pipeFds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[512];
    ssize_t count;
    // Reading ends when no process holds the write end open, which is why the parent closes its
    // own copy first. Waiting for the child before reading could hang: a report larger than the
    // pipe's buffer blocks the child's write.
    while ((count = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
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
        // The order matters: setuid comes last, because without root's rights the process may no
        // longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0) {
            return "cannot drop root's rights";
        }
        return body();
    });
}

} // namespace corvane::test
