// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
// The private X server of the tests, and what they ask of it (XTestServer.h).
#include "XTestServer.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs a private Xvfb and turns window operations and property reads on it into blocking calls
// over one xcb connection. The constructor learns the display number through a pipe, connects, and
// keeps the root window as the default parent and the start of tree walks. Calls that change a
// window end in a round trip, so another client can see the effect once they return. Reads turn a
// failed request into none, empty or false instead of throwing. A window manager can be added as a
// second child process on the same display.
extern char** environ;

namespace corvane::test {
namespace {

// xcb allocates replies with malloc, so they must be released with free, not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter>;

// Accepts a property of any type, so callers check the format themselves. The length limit counts
// 4-byte units: 1 << 16 of them is 262144 bytes, and anything longer is cut off. An unset property
// still gives a reply, with format 0.
Reply<xcb_get_property_reply_t> GetProperty(xcb_connection_t* c, xcb_window_t window,
                                            xcb_atom_t property) {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 16),
        &error));
    // The error belongs to the caller; it is null when the request succeeded, which free accepts.
    std::free(error);
    return reply;
}

} // namespace

XTestServer::XTestServer() {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Xvfb picks a free display and writes its number to the pipe's write end. The parent then
    // closes its own copy, so that the pipe can reach end of file if Xvfb exits early.
    xvfb_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(pipeFds[1]), "-nolisten",
                                 "tcp", "-screen", "0", "1024x768x24"},
        ChildProcess::Environment{}, pipeFds[1]);
    ::close(pipeFds[1]);
    try {
        // A line reading "7" becomes display ":7".
        display_ = ":" + ReadFirstLine(pipeFds[0], "Xvfb");
    } catch (...) {
        ::close(pipeFds[0]);
        throw;
    }
    ::close(pipeFds[0]);
    int screen = 0;
    c_ = xcb_connect(display_.c_str(), &screen);
    // xcb_connect reports failure through the connection object, which must be released even then.
    // The destructor does not run when a constructor throws, so that happens here.
    if (xcb_connection_has_error(c_) != 0) {
        xcb_disconnect(c_);
        throw std::runtime_error("cannot connect to " + display_);
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
}

XTestServer::~XTestServer() {
    // The manager goes first, while its server still exists; xvfb_ is destroyed only after this
    // body.
    windowManager_.reset();
    xcb_disconnect(c_);
}

void XTestServer::StartWindowManager() {
    windowManager_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"openbox", "--sm-disable"},
                                       ChildProcess::Environment{{"DISPLAY", display_}});
    // openbox announces itself before it has finished starting, and a map
    // request that comes in that time is lost: it is ready once it frames a
    // probe window, which is asked to map again until it does.
    const xcb_window_t probe = CreateWindow(std::nullopt, std::nullopt);
    const ::testing::AssertionResult ready =
        WaitUntil("openbox to frame and map a probe window on " + display_, [&] {
            // Both conditions are needed: before openbox takes over map requests, the server maps
            // the probe directly under the root, where it is viewable but has no frame.
            if (Parent(probe) != root_ && IsViewable(probe)) {
                return true;
            }
            Map(probe);
            return false;
        });
    // The probe is removed on success and on timeout alike, so it never shows up among a test's
    // windows.
    Destroy(probe);
    if (!ready) {
        throw std::runtime_error(std::string("openbox did not start: ") + ready.message());
    }
}

// Creates the atom if the name is new, so NONE means that the request failed.
xcb_atom_t XTestServer::Atom(const std::string& name) const {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

void XTestServer::Sync() const {
    // The focus itself is of no interest: the server handles a connection's requests in order, so
    // any reply proves the earlier ones are done.
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
}

// The window starts unmapped, and without a given parent it sits directly under the root.
xcb_window_t XTestServer::CreateWindow(const std::optional<std::string>& wmName,
                                       const std::optional<std::string>& netWmName,
                                       std::optional<xcb_window_t> parent) const {
    const xcb_window_t window = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window, parent.value_or(root_), 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    if (wmName) {
        SetProperty(window, "WM_NAME", "STRING", 8, wmName->data(),
                    static_cast<std::uint32_t>(wmName->size()));
    }
    if (netWmName) {
        SetProperty(window, "_NET_WM_NAME", "UTF8_STRING", 8, netWmName->data(),
                    static_cast<std::uint32_t>(netWmName->size()));
    }
    Sync();
    return window;
}

// The count is in items of the format's width, not bytes: two values of format 32 are count 2 and
// 8 bytes of data.
void XTestServer::SetProperty(xcb_window_t window, const std::string& name, const std::string& type,
                              std::uint8_t format, const void* data, std::uint32_t count) const {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window, Atom(name), Atom(type), format, count,
                        data);
    Sync();
}

void XTestServer::Map(xcb_window_t window) const {
    xcb_map_window(c_, window);
    Sync();
}

void XTestServer::Destroy(xcb_window_t window) const {
    // The server destroys all windows inside this one too.
    xcb_destroy_window(c_, window);
    Sync();
}

xcb_window_t XTestServer::Parent(xcb_window_t window) const {
    Reply<xcb_query_tree_reply_t> reply(
        xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
    // NONE stands for a window that has gone, and also for the root, which has no parent.
    return reply ? reply->parent : xcb_window_t{XCB_WINDOW_NONE};
}

std::vector<xcb_window_t> XTestServer::ClientList() const {
    return List32(root_, "_NET_CLIENT_LIST");
}

std::vector<xcb_window_t> XTestServer::AllWindows() const {
    std::vector<xcb_window_t> windows;
    // Windows still to be queried; the root is only the starting point and is not part of the
    // result.
    std::vector<xcb_window_t> pending{root_};
    while (!pending.empty()) {
        const xcb_window_t window = pending.back();
        pending.pop_back();
        Reply<xcb_query_tree_reply_t> reply(
            xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
        // A window can vanish between being listed and being queried; the walk goes on without its
        // children.
        if (!reply) {
            continue;
        }
        const xcb_window_t* children = xcb_query_tree_children(reply.get());
        for (int i = 0; i < xcb_query_tree_children_length(reply.get()); ++i) {
            windows.push_back(children[i]);
            pending.push_back(children[i]);
        }
    }
    return windows;
}

std::optional<std::uint32_t> XTestServer::Cardinal(xcb_window_t window,
                                                   const std::string& name) const {
    const std::vector<std::uint32_t> values = List32(window, name);
    // An unset property and a list of several values both count as no value.
    if (values.size() != 1) {
        return std::nullopt;
    }
    return values.front();
}

std::vector<std::uint32_t> XTestServer::List32(xcb_window_t window, const std::string& name) const {
    const auto reply = GetProperty(c_, window, Atom(name));
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes: 8 bytes give two values.
    return {first, first + xcb_get_property_value_length(reply.get()) / 4};
}

std::string XTestServer::Text(xcb_window_t window, const std::string& name) const {
    const auto reply = GetProperty(c_, window, Atom(name));
    if (!reply || reply->format != 8) {
        return {};
    }
    // Property text has no terminating zero, so the length must be passed along.
    return {static_cast<const char*>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

bool XTestServer::IsViewable(xcb_window_t window) const {
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
    // Viewable means that the window and all its ancestors are mapped, so a mapped window in an
    // unmapped frame gives false.
    return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

void XTestServer::SendDeleteWindow(xcb_window_t window) const {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = Atom("WM_PROTOCOLS");
    event.data.data32[0] = Atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the message to the client that created the
    // window, whatever events it selected.
    xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    Sync();
}

} // namespace corvane::test
