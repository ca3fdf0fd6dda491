#pragma once

#include "TestContent.h"

#include <functional>
#include <string>

namespace corvane::test {

// Runs body in a forked child process and returns the text it returned.
std::string RunInChildProcess(const std::function<std::string()>& body);

// Runs body without root's rights (as user nobody, in a child process, when
// this process is root), so that file permissions apply to it.
std::string RunWithoutRootRights(const std::function<std::string()>& body);

} // namespace corvane::test
