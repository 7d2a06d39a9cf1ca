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

}  // namespace stashpad::x11
