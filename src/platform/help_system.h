// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "platform/window_system.h"

namespace stashpad {

// The help viewer: shows panels of the help library by number.
class HelpSystem {
public:
    virtual ~HelpSystem() = default;
    // Queues the panel for display; it appears after the caller returns.
    virtual void displayPanel(WindowHandle window, std::uint32_t panel) = 0;
};

}  // namespace stashpad
