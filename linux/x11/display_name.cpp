// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/display_name.h"

#include <cstdint>
#include <cstdlib>

namespace stashpad::x11 {
namespace {

// A server's name as a lock file spells it is short; more is not ours.
constexpr std::uint32_t MAX_SERVER_NAME = 1024;

// Asks with only_if_exists set, so the lookup creates no atom on the server. An unknown name and a
// failed request both give XCB_ATOM_NONE.
xcb_atom_t existingAtom(xcb_connection_t* conn, std::string_view name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        conn, xcb_intern_atom(conn, 1, static_cast<std::uint16_t>(name.size()), name.data()),
        nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

}  // namespace

std::string serverOfDisplay(const std::string& displayName) {
    char* host = nullptr;
    int number = 0;
    // xcb falls back to the DISPLAY variable when the name is empty. On success it allocates the
    // host, which is ours to free.
    if (xcb_parse_display(displayName.c_str(), &host, &number, nullptr) == 0) {
        return displayName;
    }
    std::string server = host != nullptr ? host : "";
    std::free(host);
    // xcb reaches "unix:N" through the local socket, as it does ":N".
    if (server == "unix") {
        server.clear();
    }
    // "box:1.0" gives "box:1": the screen was never asked for.
    return server + ":" + std::to_string(number);
}

xcb_window_t selectionOwner(xcb_connection_t* conn, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, selection), nullptr);
    // A failed request looks the same as a selection without an owner.
    const xcb_window_t owner = reply != nullptr ? reply->owner : xcb_window_t{XCB_NONE};
    std::free(reply);
    return owner;
}

std::string instanceServerOfWindow(xcb_connection_t* conn, xcb_window_t window,
                                   xcb_atom_t property) {
    if (window == XCB_NONE || property == XCB_ATOM_NONE) {
        return {};
    }
    // The length is counted in units of four bytes, so up to 1024 bytes are read. A longer value
    // leaves bytes_after above zero and is refused whole, not cut short. A missing property has
    // format 0 and fails the format test.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(conn,
                               xcb_get_property(conn, 0, window, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, MAX_SERVER_NAME / 4),
                               nullptr);
    std::string server;
    if (reply != nullptr && reply->format == 8 && reply->bytes_after == 0) {
        server.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                      static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return server;
}

std::string runningInstanceServer(const std::string& displayName) {
    xcb_connection_t* conn = xcb_connect(displayName.c_str(), nullptr);
    std::string server;
    // xcb_connect() returns a connection object even on failure, so the error is tested here and
    // the disconnect below runs either way.
    if (xcb_connection_has_error(conn) == 0) {
        // Atoms that do not exist yet mean no instance ever ran here.
        const xcb_atom_t selection = existingAtom(conn, INSTANCE_SELECTION);
        const xcb_atom_t property = existingAtom(conn, INSTANCE_SERVER_PROPERTY);
        if (selection != XCB_ATOM_NONE) {
            // Without an owner the window is XCB_NONE, and without the property's atom `property`
            // is XCB_ATOM_NONE; instanceServerOfWindow() answers both with an empty name.
            server = instanceServerOfWindow(conn, selectionOwner(conn, selection), property);
        }
    }
    xcb_disconnect(conn);
    return server;
}

}  // namespace stashpad::x11
