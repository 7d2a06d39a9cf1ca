// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "common/main_window.h"

namespace stashpad {

// Sets the check marks and disabled items of a pull-down that is opening.
MsgResult updateMenuState(MainWindow& window, std::uint32_t submenu, WindowHandle pulldown);

}  // namespace stashpad
