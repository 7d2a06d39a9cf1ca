#include "x11/display_name.h"

#include <cstdint>
#include <cstdlib>

namespace stashpad::x11 {
namespace {

// A server's name as a lock file spells it is short; more is not ours.
constexpr std::uint32_t MAX_SERVER_NAME = 1024;

}  // namespace

std::string serverOfDisplay(const std::string& displayName) {
    char* host = nullptr;
    int number = 0;
    if (xcb_parse_display(displayName.c_str(), &host, &number, nullptr) == 0) {
        return displayName;
    }
    std::string server = host != nullptr ? host : "";
    std::free(host);
    // xcb reaches "unix:N" through the local socket, as it does ":N".
    if (server == "unix") {
        server.clear();
    }
    return server + ":" + std::to_string(number);
}

xcb_window_t selectionOwner(xcb_connection_t* conn, xcb_atom_t selection) {
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, selection), nullptr);
    const xcb_window_t owner = reply != nullptr ? reply->owner : xcb_window_t{XCB_NONE};
    std::free(reply);
    return owner;
}

std::string instanceServerOfWindow(xcb_connection_t* conn, xcb_window_t window,
                                   xcb_atom_t property) {
    if (window == XCB_NONE || property == XCB_ATOM_NONE) {
        return {};
    }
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

}  // namespace stashpad::x11
