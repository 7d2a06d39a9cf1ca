// SPDX-License-Identifier: GPL-3.0-or-later
#include "posix/linux_clock.h"

#include <ctime>

namespace stashpad::posix {

// Turns the current system time into local hour and minute; localtime_r fills the caller's own
// buffer, not shared storage.
LocalTime LinuxClock::localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return LocalTime{local.tm_hour, local.tm_min};
}

}  // namespace stashpad::posix
