// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "common/main_window.h"

namespace stashpad {

// Where the emergency copy of this display's instance goes:
// "Stashpad-unsaved.<display>.INI" in the private runtime directory, another
// file system than the clip file's and the user's alone. "" when the session
// has no such directory.
std::string emergencyCopyPath(MainWindow& window);

// A close whose save failed: writes the clips, in the clip file's form, to
// the emergency copy. True when all of them were written; a failure is told.
bool writeEmergencyCopy(MainWindow& window, MainState& state);

// At start-up, once the clip file is loaded: when a close left an emergency
// copy, asks whether to take its clips, and does so on Yes. Either answer
// keeps the copy until the next save succeeds. True when it asked: the
// copy is the newest the last run left, so the recovery record's question
// is not asked as well.
bool offerEmergencyCopy(MainWindow& window);

// A save succeeded: the copy the start asked about is no longer needed.
void dropEmergencyCopy(MainWindow& window);

}  // namespace stashpad
