// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "common/main_window.h"

namespace stashpad {

// Runs a command that came from the menu or an accelerator key; commands from
// any other source are dropped.
MsgResult dispatchCommand(MainWindow& window, std::uint32_t command, std::uint32_t source);

}  // namespace stashpad
