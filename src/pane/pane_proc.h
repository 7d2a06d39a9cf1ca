#pragma once

#include <cstdint>

#include "app/main_window.h"

namespace stashpad {

// The pane procedure: sees the pane's messages before the control does.
ProcResult paneProc(MainWindow& window, std::uint32_t msg, MsgParam p1, MsgParam p2);

}  // namespace stashpad
