#pragma once

#include "common/main_window.h"

namespace stashpad {

// Hands the viewer role back and saves the clips when "On closing" is on.
void onMainWindowDestroy(MainWindow& window);

// The main window procedure: routes every message to its handler. Returns
// PASS_ON for messages that go on to the default handling.
ProcResult mainWindowProc(MainWindow& window, std::uint32_t msg, MsgParam p1, MsgParam p2);

}  // namespace stashpad
