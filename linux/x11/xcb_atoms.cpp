// SPDX-License-Identifier: GPL-3.0-or-later
#include "x11/xcb_atoms.h"

#include <cstdint>
#include <cstdlib>

namespace stashpad::x11 {
namespace {

// Looks up X atoms by name and sends the closing event of a selection request. Both internAtoms
// overloads share this template, which needs only size() and elements that convert to string_view.
template <typename Names>
std::vector<xcb_atom_t> internAll(xcb_connection_t* conn, const Names& names) {
    std::vector<xcb_intern_atom_cookie_t> cookies;
    cookies.reserve(names.size());
    for (const std::string_view name : names) {
        cookies.push_back(
            xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(name.size()), name.data()));
    }
    std::vector<xcb_atom_t> atoms;
    atoms.reserve(names.size());
    for (const xcb_intern_atom_cookie_t cookie : cookies) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(conn, cookie, nullptr);
        // A failed lookup still takes its place, so atoms[i] belongs to names[i]: if the second of
        // three fails, the result is {a, XCB_ATOM_NONE, c}.
        atoms.push_back(reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
        // The caller owns an xcb reply; freeing null does nothing.
        std::free(reply);
    }
    return atoms;
}

}  // namespace

std::vector<xcb_atom_t> internAtoms(xcb_connection_t* conn,
                                    std::initializer_list<std::string_view> names) {
    return internAll(conn, names);
}

std::vector<xcb_atom_t> internAtoms(xcb_connection_t* conn, const std::vector<std::string>& names) {
    return internAll(conn, names);
}

// Data for `property` must be written before this call, as the requestor may read it once
// notified.
void sendSelectionNotify(xcb_connection_t* conn, const xcb_selection_request_event_t& request,
                         xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    // Echoed from the request so that the requestor can match the answer to it.
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    xcb_send_event(conn, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(conn);
}

}  // namespace stashpad::x11
