// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "common/main_window.h"

namespace stashpad {

// Follows both mouse buttons over the main window and the pane; when a chord
// (both held together) has been released, posts IDM_LIST to the main window.
void trackMouseChord(MainWindow& window, std::uint32_t msg);

}  // namespace stashpad
