// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace stashpad {

struct LocalTime {
    int hour;    // 0 to 23
    int minute;  // 0 to 59
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime localTime() = 0;
};

}  // namespace stashpad
