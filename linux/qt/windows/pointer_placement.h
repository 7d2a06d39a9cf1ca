// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QWidget;

namespace stashpad::qt {

// Places `window`, just shown, with its frame's top-left corner at the mouse
// pointer and its whole frame inside the work area of the pointer's screen:
// the screen less the panels that reserve an edge of it (_NET_WORKAREA).
// Until the window manager has framed `window`, Qt does not know the frame:
// the frame of `framedAlike`, a visible window of ours, stands in for it, and
// the window is placed again while the window manager frames and places it.
void placeAtPointer(QWidget& window, const QWidget* framedAlike);

}  // namespace stashpad::qt
