// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "common/main_window.h"

namespace stashpad {

// Fills the settings from the profile, or with the defaults when the stored
// record is missing or not a record of 20 bytes.
void loadSettings(MainWindow& window);
// Stores "Pos.Window" and "Settings": the main window's part of a close.
void saveMainWindowState(MainWindow& window);

// The pane's font and background colour, "Font.MLE" and "Color.MLE". The
// colour stored is the read-only one, also while the pane is in edit mode.
void restorePaneState(MainWindow& window);
void savePaneState(MainWindow& window);

}  // namespace stashpad
