// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>

#include <string>
#include <string_view>

namespace stashpad::x11 {

// The X server a display name leads to, as "host:number": ":212", ":212.0"
// and "unix:212" all name the local server 212 and give ":212". The screen
// does not count. A name that does not parse comes back unchanged. Names
// that reach one server by different ways ("localhost:212" over TCP) stay
// apart: only the server knows they are one, through the selection below.
std::string serverOfDisplay(const std::string& displayName);

// The selection the running instance owns on its X server, and the property
// of the owner's window that holds the server's name as that instance's lock
// spells it.
inline constexpr std::string_view INSTANCE_SELECTION = "_STASHPAD_INSTANCE";
inline constexpr std::string_view INSTANCE_SERVER_PROPERTY = "_STASHPAD_SERVER";

xcb_window_t selectionOwner(xcb_connection_t* conn, xcb_atom_t selection);
// The owner window's INSTANCE_SERVER_PROPERTY (`property`); empty when it
// has none or one too long to be a server's name.
std::string instanceServerOfWindow(xcb_connection_t* conn, xcb_window_t window,
                                   xcb_atom_t property);

// Asks the X server of `displayName` which instance runs on it: the server's
// name as that instance's lock spells it, empty when none runs or the display
// cannot be opened.
std::string runningInstanceServer(const std::string& displayName);

}  // namespace stashpad::x11
