// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "common/main_window.h"

namespace stashpad {

inline constexpr Color EDIT_MODE_COLOR = static_cast<Color>(0xFFFFFFFF);  // white

// The pane procedure: sees the pane's messages before the control does.
ProcResult paneProc(MainWindow& window, std::uint32_t msg, MsgParam p1, MsgParam p2);

// Items of the pane's popup menu: Edit, Local Copy, Local Cut, Local Paste.
void runPaneCommand(MainWindow& window, std::uint32_t command);
void localCopy(MainWindow& window);
void localCut(MainWindow& window);
void localPaste(MainWindow& window);
// Ctrl+Insert, Shift+Insert, Shift+Delete; true when the key was one of them.
bool handlePaneKey(MainWindow& window, std::uint32_t flags, std::uint32_t key);
// Opens the popup menu at the pointer (a right press asked for it), or at the
// text cursor (a key asked: Shift+F10, the Menu key).
void showPaneMenu(MainWindow& window);
void showPaneMenuAtCursor(MainWindow& window);

}  // namespace stashpad
