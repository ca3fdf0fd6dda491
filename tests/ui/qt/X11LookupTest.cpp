// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The X11 window lookup on a private X server, with and without a window manager.
#include "XTestServer.h"
#include "support/ExpectedMessages.h"
#include "ui/qt/FindWindow.h"
#include "ui/qt/X11WindowList.h"

#include <QByteArray>
#include <algorithm>
#include <gtest/gtest.h>
#include <ostream>
#include <tuple>

namespace corvane::test {
namespace {

struct TitleCase {
    const char* name;
    std::optional<std::string> wmName;
    std::optional<std::string> netWmName;
    bool found;
};

void PrintTo(const TitleCase& c, std::ostream* out) {
    *out << c.name;
}

bool Found(const XTestServer& server) {
    return X11HasWindowTitled(server.display().c_str(), kRunningTitle);
}

// Each title, on a bare server and among the windows a reparenting manager holds.
class X11TitleLookup : public ::testing::TestWithParam<std::tuple<bool, TitleCase>> {};

TEST_P(X11TitleLookup, FindsOnlyTheExactTitle) {
    const auto& [withWindowManager, c] = GetParam();
    XTestServer server;
    const xcb_window_t window = server.CreateWindow(c.wmName, c.netWmName);
    if (withWindowManager) {
        server.StartWindowManager();
        server.Map(window);
        ASSERT_TRUE(WaitUntil("openbox to frame the window and list it in _NET_CLIENT_LIST", [&] {
            const auto clients = server.ClientList();
            return server.Parent(window) != server.root() &&
                   std::find(clients.begin(), clients.end(), window) != clients.end();
        }));
    }
    EXPECT_EQ(Found(server), c.found);
    server.Destroy(window);
    EXPECT_FALSE(Found(server)) << "a window that has gone is still found";
}

INSTANTIATE_TEST_SUITE_P(
    X11Lookup, X11TitleLookup,
    ::testing::Combine(
        ::testing::Values(false, true),
        ::testing::Values(
            TitleCase{"BothNamesExact", kRunningTitle, kRunningTitle, true},
            TitleCase{"WmNameOnly", kRunningTitle, std::nullopt, true},
            TitleCase{"NetWmNameOnly", std::nullopt, kRunningTitle, true},
            TitleCase{"DesignedTitleWithoutTheBlank", kDesignedTitle, kDesignedTitle, false},
            TitleCase{"TitleWithASecondBlank", kRunningTitle + " ", kRunningTitle + " ", false},
            TitleCase{"TitleThatOnlyStartsTheSame", kRunningTitle + "- Notes",
                      kRunningTitle + "- Notes", false},
            TitleCase{"NoName", std::nullopt, std::nullopt, false})),
    [](const ::testing::TestParamInfo<std::tuple<bool, TitleCase>>& info) {
        return std::string(std::get<0>(info.param) ? "WithWindowManager_" : "Bare_") +
               std::get<1>(info.param).name;
    });

// A manager that publishes no client list: the clients, marked by WM_STATE,
// sit inside frames; other windows inside a client are not top-level.
TEST(X11Lookup, WalksIntoFramesWhenNoClientListIsPublished) {
    XTestServer server;
    const std::uint32_t normalState[] = {1, XCB_WINDOW_NONE};

    const xcb_window_t frame = server.CreateWindow(std::nullopt, std::nullopt);
    const xcb_window_t client = server.CreateWindow(std::nullopt, std::nullopt, frame);
    server.SetProperty(client, "WM_STATE", "WM_STATE", 32, normalState, 2);
    const xcb_window_t inner = server.CreateWindow(kRunningTitle, kRunningTitle, client);
    EXPECT_FALSE(Found(server)) << "a window inside a client counts as top-level";

    server.SetProperty(client, "_NET_WM_NAME", "UTF8_STRING", 8, kRunningTitle.data(),
                       static_cast<std::uint32_t>(kRunningTitle.size()));
    EXPECT_TRUE(Found(server)) << "the client inside a frame is not found";
    server.Destroy(inner);
    server.Destroy(frame);

    // A client list left on the root by a manager that has ended lists none
    // of the windows made since.
    const xcb_window_t staleList[] = {frame};
    server.SetProperty(server.root(), "_NET_CLIENT_LIST", "WINDOW", 32, staleList, 1);
    server.CreateWindow(kRunningTitle, kRunningTitle);
    EXPECT_TRUE(Found(server)) << "a stale client list hides the window";
}

TEST(X11Lookup, AnUnreachableServerHasNoWindows) {
    XTestServer server;
    server.CreateWindow(kRunningTitle, kRunningTitle);
    EXPECT_FALSE(X11HasWindowTitled("/nonexistent/socket:0", kRunningTitle));

    // The system's lookup: the server of DISPLAY when there is one, and
    // nothing (no crash) when DISPLAY is unset or names no server.
    qputenv("XDG_RUNTIME_DIR", QByteArray("/nonexistent"));
    qputenv("DISPLAY", QByteArray::fromStdString(server.display()));
    EXPECT_TRUE(WindowTitledExists(QString::fromStdString(kRunningTitle)));
    EXPECT_FALSE(WindowTitledExists(QString::fromStdString(kDesignedTitle)));
    qunsetenv("DISPLAY");
    EXPECT_FALSE(WindowTitledExists(QString::fromStdString(kRunningTitle)));
    qputenv("DISPLAY", QByteArray("/nonexistent/socket:0"));
    EXPECT_FALSE(WindowTitledExists(QString::fromStdString(kRunningTitle)));
}

} // namespace
} // namespace corvane::test
