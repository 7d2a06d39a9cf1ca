// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "common/main_window.h"

namespace stashpad {

// Opens the "Stashpad list" window on the clips of this moment and returns at
// once; the window closes itself when a line is chosen or it loses the focus.
MsgResult openClipList(MainWindow& window);
// The same, giving the list's window.
WindowHandle openClipListWindow(MainWindow& window);

ProcResult clipListProc(MainWindow& window, WindowHandle list, std::uint32_t msg, MsgParam p1,
                        MsgParam p2);

}  // namespace stashpad
