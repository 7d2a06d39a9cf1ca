// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/window_manager.h"

#include <algorithm>
#include <cstdlib>

#include "x11/xcb_atoms.h"

namespace stashpad::x11 {

// Without a connection the atoms stay XCB_ATOM_NONE and the public methods do nothing or report no
// focus.
WindowManagerClient::WindowManagerClient(xcb_connection_t* connection) : connection_(connection) {
    if (connection_ == nullptr) {
        return;
    }
    const auto atoms =
        internAtoms(connection_, {"_NET_CURRENT_DESKTOP", "_NET_WM_DESKTOP", "_NET_ACTIVE_WINDOW"});
    // The indexes follow the order of the names in the list above; change both together.
    currentDesktop_ = atoms[0];
    windowDesktop_ = atoms[1];
    activeWindow_ = atoms[2];
}

std::optional<std::uint32_t> WindowManagerClient::cardinalProperty(xcb_window_t window,
                                                                   xcb_atom_t property) {
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_ATOM_CARDINAL, 0, 1),
        nullptr);
    std::optional<std::uint32_t> value;
    // A missing property has format 0 and one of another type comes without a value, so both give
    // an empty result. The value is copied out before the reply that holds it is freed.
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) == 4) {
        value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
    }
    std::free(reply);
    return value;
}

void WindowManagerClient::askWindowManager(xcb_window_t root, xcb_window_t window,
                                           xcb_atom_t message, const std::uint32_t (&data)[5]) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = message;
    std::copy(std::begin(data), std::end(data), event.data.data32);
    // Window managers listen on the root window with these masks, so the message goes there and
    // names its subject in event.window.
    xcb_send_event(connection_, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

void WindowManagerClient::activate(xcb_window_t window) {
    if (connection_ == nullptr) {
        return;
    }
    // The query yields the root of the window's own screen, and a window that no longer exists
    // ends the request here.
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
    if (tree == nullptr) {
        return;
    }
    const xcb_window_t root = tree->root;
    std::free(tree);
    // The move comes before the activation, so that the window is already on the current desktop
    // when it gets the focus. Where the root names no current desktop, only the move is skipped.
    if (const auto desktop = cardinalProperty(root, currentDesktop_)) {
        askWindowManager(root, window, windowDesktop_, {*desktop, 2, 0, 0, 0});
    }
    // The source indication comes first in this message but second in the desktop one: for desktop
    // 3 that one carries {3, 2, 0, 0, 0}.
    askWindowManager(root, window, activeWindow_, {2, XCB_CURRENT_TIME, 0, 0, 0});
    xcb_flush(connection_);
}

xcb_window_t WindowManagerClient::inputFocus() {
    if (connection_ == nullptr) {
        return XCB_NONE;
    }
    xcb_get_input_focus_reply_t* focus =
        xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    const xcb_window_t window = focus != nullptr ? focus->focus : XCB_NONE;
    std::free(focus);
    return window;
}

bool WindowManagerClient::hasFocusInside(xcb_window_t frame) {
    xcb_window_t window = inputFocus();
    // Up from the focus to the root, a few levels at most.
    for (int level = 0; level < 8 && window != XCB_NONE; ++level) {
        // Tested before asking for the parent, so the frame itself counts. The loop looks at eight
        // windows at most: the focus and seven ancestors.
        if (window == frame) {
            return true;
        }
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
        // The walk stops below the root. A failed query ends it too, as when the focus is
        // PointerRoot, which is no real window.
        const xcb_window_t parent =
            tree != nullptr && tree->parent != tree->root ? tree->parent : XCB_NONE;
        std::free(tree);
        window = parent;
    }
    return false;
}

void WindowManagerClient::giveFocus(xcb_window_t window) {
    if (connection_ == nullptr) {
        return;
    }
    // If the window later becomes unviewable, the server passes the focus to its closest viewable
    // ancestor.
    xcb_set_input_focus(connection_, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    xcb_flush(connection_);
}

}  // namespace stashpad::x11
