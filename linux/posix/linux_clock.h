// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"

namespace stashpad::posix {

// The local time of the machine's time zone.
class LinuxClock : public Clock {
public:
    LocalTime localTime() override;
};

}  // namespace stashpad::posix
