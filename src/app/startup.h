// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/main_window.h"

namespace stashpad {

// The main window's initialisation, before it is first shown: creates the
// instance data, loads and merges the clips, attaches menus and keys, loads
// the settings, publishes and shows the active clip.
void onMainWindowInit(MainWindow& window);

}  // namespace stashpad
