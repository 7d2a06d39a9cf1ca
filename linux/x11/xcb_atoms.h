// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace stashpad::x11 {

// Interns the names in one round trip: all requests go out before the first
// reply is read. XCB_ATOM_NONE stands for a name the server did not answer.
std::vector<xcb_atom_t> internAtoms(xcb_connection_t* conn,
                                    std::initializer_list<std::string_view> names);
std::vector<xcb_atom_t> internAtoms(xcb_connection_t* conn, const std::vector<std::string>& names);

inline xcb_atom_t internAtom(xcb_connection_t* conn, std::string_view name) {
    return internAtoms(conn, {name}).front();
}

// Tells the requestor of `request` that its answer is in `property`
// (XCB_NONE: refused), and flushes.
void sendSelectionNotify(xcb_connection_t* conn, const xcb_selection_request_event_t& request,
                         xcb_atom_t property);

}  // namespace stashpad::x11
