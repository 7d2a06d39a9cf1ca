// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "common/main_window.h"

namespace stashpad {

// Makes the clip at `index` active: commits pane edits, publishes, shows.
void switchActiveClip(MainWindow& window, std::uint32_t index);

// Set Name, Create, Destroy, Erase and Undo (IDM_SETNAME to IDM_UNDO).
MsgResult runClipService(MainWindow& window, std::uint32_t command);

inline constexpr const char* UNDONE_CLIP_NAME = "Undone";

}  // namespace stashpad
