// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace stashpad::x11 {

// The two strings of a window's WM_CLASS.
struct OwnerClass {
    std::string instance;
    std::string className;
};

// WM_CLASS of `window`, or when it has none, of its WM_CLIENT_LEADER
// (`leaderAtom`): owners often hold the selection on a hidden window whose
// program names itself on its leader only. Empty when neither says.
OwnerClass readWindowClass(xcb_connection_t* conn, std::uint32_t window, std::uint32_t leaderAtom);

}  // namespace stashpad::x11
