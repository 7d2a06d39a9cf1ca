// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace stashpad {

// The desktop's alarm sounds. None of them may block the caller for long; a
// queue of tones plays one after the other.
class Sounds {
public:
    virtual ~Sounds() = default;
    // A user action succeeded.
    virtual void noteBeep() = 0;
    // A user action failed or was refused.
    virtual void errorBeep() = 0;
    virtual void tone(std::uint32_t frequencyHz, std::uint32_t durationMs) = 0;
};

}  // namespace stashpad
