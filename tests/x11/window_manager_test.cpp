// SPDX-License-Identifier: GPL-3.0-or-later
// The window-manager client against a private Xvfb: the focus as the server
// tells it, the focus handed back, and a window brought to the front as a
// task bar asks for it, with a client of the test's own as the window
// manager that receives the requests.

#include "x11/window_manager.h"

#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "private_xvfb.h"
#include "x11/xcb_atoms.h"

namespace stashpad::testing {
namespace {

// Long enough for a loaded machine; no test measures time.
constexpr int PATIENCE_MS = 20000;

// Each test gets a server of its own with two connections to it: program_ makes the windows and is
// handed to the client under test, manager_ sets up the root and receives what is sent there. The
// server keeps no order between two connections, so a step on one that the other relies on needs a
// round trip first.
class WindowManagerClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/stashpad-wm-XXXXXX";
        // mkdtemp writes the name it chose into its argument, so dir must be a writable array.
        ASSERT_NE(mkdtemp(dir), nullptr);
        xvfb_ = std::make_unique<PrivateXvfb>(std::string(dir) + "/xvfb.log");
        ASSERT_FALSE(xvfb_->display().empty()) << xvfb_->failure();
        program_ = xcb_connect(xvfb_->display().c_str(), nullptr);
        manager_ = xcb_connect(xvfb_->display().c_str(), nullptr);
        ASSERT_EQ(xcb_connection_has_error(program_), 0);
        ASSERT_EQ(xcb_connection_has_error(manager_), 0);
        root_ = xcb_setup_roots_iterator(xcb_get_setup(program_)).data->root;
    }

    void TearDown() override {
        // TearDown also runs when an assertion ended SetUp early, and the connections may then
        // still be null. The server goes after them, with the fixture's members.
        if (program_ != nullptr) {
            xcb_disconnect(program_);
        }
        if (manager_ != nullptr) {
            xcb_disconnect(manager_);
        }
    }

    xcb_window_t window(xcb_window_t parent) {
        const xcb_window_t id = xcb_generate_id(program_);
        xcb_create_window(program_, XCB_COPY_FROM_PARENT, id, parent, 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        // The server refuses the focus to a window that is not viewable, so it and each of its
        // ancestors must be mapped.
        xcb_map_window(program_, id);
        return id;
    }

    void focus(xcb_window_t window) {
        xcb_set_input_focus(program_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        // Waiting for any reply makes sure the server has carried out the focus change before the
        // test goes on.
        std::free(xcb_get_input_focus_reply(program_, xcb_get_input_focus(program_), nullptr));
    }

    // The next client message the window manager receives on the root.
    xcb_client_message_event_t nextRequest() {
        while (true) {
            pollfd fd{xcb_get_file_descriptor(manager_), POLLIN, 0};
            // The queue is asked before the descriptor: an earlier wait for a reply may already
            // have read events into it, and poll() would not report those.
            xcb_generic_event_t* event = xcb_poll_for_event(manager_);
            if (event == nullptr) {
                if (::poll(&fd, 1, PATIENCE_MS) <= 0) {
                    // A timeout gives an all-zero message, so the caller's expectations fail
                    // instead of the test hanging. The patience counts anew after each other
                    // event.
                    return {};
                }
                continue;
            }
            const bool message = (event->response_type & 0x7F) == XCB_CLIENT_MESSAGE;
            xcb_client_message_event_t found{};
            if (message) {
                // Copied out because the event is freed before the return.
                found = *reinterpret_cast<xcb_client_message_event_t*>(event);
            }
            std::free(event);
            if (message) {
                return found;
            }
        }
    }

    std::unique_ptr<PrivateXvfb> xvfb_;
    xcb_connection_t* program_ = nullptr;
    xcb_connection_t* manager_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
};

TEST_F(WindowManagerClientTest, TheFocusIsTheServersWordAndGoesBackWhereItWas) {
    x11::WindowManagerClient client(program_);
    const xcb_window_t frame = window(root_);
    // The inner call runs first, so the chain is root, frame, a middle window, inside; a check of
    // the direct parent alone would miss frame.
    const xcb_window_t inside = window(window(frame));
    const xcb_window_t other = window(root_);

    focus(inside);
    EXPECT_EQ(client.inputFocus(), inside);
    EXPECT_TRUE(client.hasFocusInside(frame)) << "a window two levels down";
    EXPECT_FALSE(client.hasFocusInside(other));

    client.giveFocus(other);
    EXPECT_EQ(client.inputFocus(), other);
    EXPECT_FALSE(client.hasFocusInside(frame));
}

TEST_F(WindowManagerClientTest, AWindowIsAskedToTheFrontOnTheDesktopTheUserLooksAt) {
    // The window manager's part: it takes the root's requests and says which
    // desktop is shown.
    const std::uint32_t redirect =
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // With the redirect selected, mapping frame below only sends manager_ a map request, which
    // nextRequest() drops along with the creation notices.
    xcb_change_window_attributes(manager_, root_, XCB_CW_EVENT_MASK, &redirect);
    const auto atoms = x11::internAtoms(
        manager_, {"_NET_CURRENT_DESKTOP", "_NET_WM_DESKTOP", "_NET_ACTIVE_WINDOW"});
    // Not 0, so a desktop that was never read, or the empty message of a timeout, cannot pass for
    // it.
    const std::uint32_t desktop = 3;
    xcb_change_property(manager_, XCB_PROP_MODE_REPLACE, root_, atoms[0], XCB_ATOM_CARDINAL, 32, 1,
                        &desktop);
    // Makes the server take in the event mask and the desktop before program_ sends anything;
    // otherwise a request could arrive with nobody listening.
    std::free(xcb_get_input_focus_reply(manager_, xcb_get_input_focus(manager_), nullptr));

    x11::WindowManagerClient client(program_);
    const xcb_window_t frame = window(root_);
    // The second round shows that a repeated call sends both messages again, in the same order:
    // the desktop first, then the activation.
    for (int i = 0; i < 2; ++i) {
        client.activate(frame);
        const xcb_client_message_event_t toDesktop = nextRequest();
        EXPECT_EQ(toDesktop.type, atoms[1]);
        EXPECT_EQ(toDesktop.window, frame);
        EXPECT_EQ(toDesktop.data.data32[0], desktop);
        // In both messages 2 marks a request made directly by the user. It comes second here,
        // after the desktop, and first in _NET_ACTIVE_WINDOW.
        EXPECT_EQ(toDesktop.data.data32[1], 2u) << "as the user's request";
        const xcb_client_message_event_t active = nextRequest();
        EXPECT_EQ(active.type, atoms[2]);
        EXPECT_EQ(active.window, frame);
        EXPECT_EQ(active.data.data32[0], 2u);
    }
}

}  // namespace
}  // namespace stashpad::testing
