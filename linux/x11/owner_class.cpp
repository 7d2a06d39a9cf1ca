// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/owner_class.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace stashpad::x11 {
namespace {

std::string propertyOf(xcb_connection_t* conn, xcb_window_t of, xcb_atom_t name, xcb_atom_t type,
                       std::uint32_t longs) {
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(conn, xcb_get_property(conn, 0, of, name, type, 0, longs), nullptr);
    std::string value;
    if (reply != nullptr && reply->format == (type == XCB_ATOM_WINDOW ? 32 : 8)) {
        value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }
    std::free(reply);
    return value;
}

// "instance\0class\0"; a class missing its NUL is taken as it stands.
OwnerClass classOf(xcb_connection_t* conn, xcb_window_t of) {
    const std::string both = propertyOf(conn, of, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 64);
    OwnerClass owner;
    const std::size_t nul = both.find('\0');
    owner.instance = both.substr(0, nul);
    if (nul != std::string::npos) {
        owner.className = std::string(both.c_str() + nul + 1);
    }
    return owner;
}

}  // namespace

OwnerClass readWindowClass(xcb_connection_t* conn, std::uint32_t window, std::uint32_t leaderAtom) {
    OwnerClass owner = classOf(conn, window);
    if (!owner.instance.empty() || !owner.className.empty() || leaderAtom == XCB_ATOM_NONE) {
        return owner;
    }
    const std::string leader = propertyOf(conn, window, leaderAtom, XCB_ATOM_WINDOW, 1);
    xcb_window_t leaderWindow = XCB_NONE;
    if (leader.size() == sizeof leaderWindow) {
        std::memcpy(&leaderWindow, leader.data(), sizeof leaderWindow);
    }
    if (leaderWindow != XCB_NONE && leaderWindow != window) {
        owner = classOf(conn, leaderWindow);
    }
    return owner;
}

}  // namespace stashpad::x11
