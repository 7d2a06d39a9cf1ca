// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "common/main_window.h"

namespace stashpad {

// A text from the history goes on the clipboard, the clips
// unchanged, or into the active clip as a Fixed capture puts it there.
struct HistoryPick {
    std::shared_ptr<const std::string> text;
    bool intoActiveClip = false;
};
void onHistoryPick(MainWindow& window, const HistoryPick& pick);

// Hands the viewer role back and saves the clips when "On closing" is on.
void onMainWindowDestroy(MainWindow& window);

// The main window procedure: routes every message to its handler. Returns
// PASS_ON for messages that go on to the default handling.
ProcResult mainWindowProc(MainWindow& window, std::uint32_t msg, MsgParam p1, MsgParam p2);

}  // namespace stashpad
