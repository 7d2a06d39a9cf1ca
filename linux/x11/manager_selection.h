// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>

#include <string>

namespace stashpad::x11 {

// The steps of taking a manager selection as ICCCM has them, shared by the
// selections Stashpad manages.

// The server's time now: the stamp of a change to `window`'s property
// `property`, which then holds `value`. `window` must select
// XCB_EVENT_MASK_PROPERTY_CHANGE; other events read meanwhile are dropped.
// XCB_CURRENT_TIME when the connection broke.
xcb_timestamp_t timeOfChange(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t property,
                             xcb_atom_t type, const std::string& value);

// Makes `window` the owner of `selection` as of `time` unless another
// client owns it; returns the owner afterwards, as the server tells it.
xcb_window_t claimUnlessOwned(xcb_connection_t* conn, xcb_window_t window, xcb_atom_t selection,
                              xcb_timestamp_t time);

// The MANAGER client message on `root`: whoever waits for a new owner of
// `selection` learns that `window` took it at `time`. Flushes.
void announceManager(xcb_connection_t* conn, xcb_window_t root, xcb_atom_t manager,
                     xcb_timestamp_t time, xcb_atom_t selection, xcb_window_t window);

}  // namespace stashpad::x11
