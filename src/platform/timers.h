// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "platform/window_system.h"

namespace stashpad {

// Periodic window timers; each tick reaches the window as MSG_TIMER with the
// timer's id. Starting a running timer restarts it with the new period.
class Timers {
public:
    virtual ~Timers() = default;
    virtual void startTimer(WindowHandle window, std::uint32_t id, std::uint32_t periodMs) = 0;
    virtual void stopTimer(WindowHandle window, std::uint32_t id) = 0;
};

}  // namespace stashpad
