// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/main_window.h"

namespace stashpad {

// Prepares the pane at start-up: applies the stored font and colour.
void setUpPane(MainWindow& window);

// Loads the active clip into the pane (one final CR LF is not shown) and
// updates the titles. Leaves the pane's mode and colour as they are.
void showActiveClip(MainWindow& window);

// Writes the pane's text into the active clip and publishes it when the pane
// is in edit mode or a local cut or paste changed it. With `leaveEditMode`,
// an editable pane returns to read-only with its saved background.
void commitPaneEdits(MainWindow& window, bool leaveEditMode);

}  // namespace stashpad
