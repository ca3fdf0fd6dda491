// The update on Windows paths: devices, wild cards, names that are no UTF-8, pipes.
#include "patch/PerformUpdate.h"
#include "patch/PerformUpdateTest.h"
#include "support/RecordingNotifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <windows.h>

using corvane::PerformUpdate;
using namespace corvane::test;
using ::testing::ElementsAre;

namespace corvane::test {

// The Windows rows need nothing in the folder beyond "folder".
void MakeSpecialEntries(const std::filesystem::path&) {}

} // namespace corvane::test

namespace {

INSTANTIATE_TEST_SUITE_P(Windows, InvalidPathTest,
                         ::testing::Values(InvalidPath{"NulDevice", "NUL"},
                                           InvalidPath{"Console", "CON"},
                                           InvalidPath{"DeviceInAFolder", "<dir>\\folder\\NUL"},
                                           InvalidPath{"DeviceNamespace", "\\\\.\\NUL"},
                                           InvalidPath{"WildCard", "<dir>\\*.exe"},
                                           InvalidPath{"NotUtf8", "<dir>\\\xff.exe"}),
                         [](const ::testing::TestParamInfo<InvalidPath>& info) {
                             return info.param.name;
                         });

// A server end of a named pipe that nobody serves: a client that opened it
// and read would wait for ever.
TEST(PerformUpdate, RefusesANamedPipeWithoutWaiting) {
    const std::string name = "\\\\.\\pipe\\corvane-test-" + std::to_string(::GetCurrentProcessId());
    const HANDLE server = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1,
                                             4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);

    RecordingNotifier notifier;
    PerformUpdate(name, notifier);

    EXPECT_THAT(notifier.calls, ElementsAre(kWaitOn, kPump, kWaitOff, kShowInvalidPath));
    ::CloseHandle(server);
}

} // namespace
