// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace stashpad::x11 {

// The program's requests to the window manager and its questions about the
// focus, on the program's own connection. The atoms it names are interned
// once, when it is made.
class WindowManagerClient {
public:
    explicit WindowManagerClient(xcb_connection_t* connection);

    // The window comes to the desktop the user looks at and takes the focus,
    // as a task bar asks for it: a window manager keeps a program from
    // taking the focus by itself, and this is the user's request.
    void activate(xcb_window_t window);
    // The window that has the keyboard focus, as the X server says.
    xcb_window_t inputFocus();
    // True when the focus is `window` or a window inside it: the server's
    // word, not the focus events the toolkit may not have seen yet.
    bool hasFocusInside(xcb_window_t window);
    // The focus to `window`, which another program owns.
    void giveFocus(xcb_window_t window);

private:
    std::optional<std::uint32_t> cardinalProperty(xcb_window_t window, xcb_atom_t property);
    // Asks the window manager to do `message` for `window` (source
    // indication 2: the user asked for it).
    void askWindowManager(xcb_window_t root, xcb_window_t window, xcb_atom_t message,
                          const std::uint32_t (&data)[5]);

    xcb_connection_t* connection_;
    xcb_atom_t currentDesktop_ = XCB_ATOM_NONE;
    xcb_atom_t windowDesktop_ = XCB_ATOM_NONE;
    xcb_atom_t activeWindow_ = XCB_ATOM_NONE;
};

}  // namespace stashpad::x11
