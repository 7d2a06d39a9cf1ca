// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/manager_selection.h"

#include <cstdint>
#include <cstdlib>

#include "x11/display_name.h"

namespace stashpad::x11 {

xcb_timestamp_t timeOfChange(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t property,
                             xcb_atom_t type, const std::string& value) {
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
    xcb_flush(conn);
    while (xcb_generic_event_t* event = xcb_wait_for_event(conn)) {
        const bool ours = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                          reinterpret_cast<xcb_property_notify_event_t*>(event)->window == window;
        const xcb_timestamp_t time =
            ours ? reinterpret_cast<xcb_property_notify_event_t*>(event)->time : 0;
        std::free(event);
        if (ours) {
            return time;
        }
    }
    return XCB_CURRENT_TIME;  // the connection broke
}

xcb_window_t claimUnlessOwned(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t selection,
                              xcb_timestamp_t time) {
    xcb_window_t owner = selectionOwner(conn, selection);
    if (owner == XCB_NONE) {
        xcb_set_selection_owner(conn, window, selection, time);
        owner = selectionOwner(conn, selection);
    }
    return owner;
}

void announceManager(xcb_connection_t* conn, xcb_window_t root, xcb_atom_t manager,
                     xcb_timestamp_t time, xcb_atom_t selection, xcb_window_t window) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = root;
    message.type = manager;
    message.data.data32[0] = time;
    message.data.data32[1] = selection;
    message.data.data32[2] = window;
    xcb_send_event(conn, 0, root, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(conn);
}

}  // namespace stashpad::x11
