// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "common/main_state.h"

namespace stashpad {

// The clips as the recovery record holds them, to write only changes.
struct RecoverySeen {
    bool taken = false;  // the record holds the clips at all
    bool due = false;    // a write is scheduled
    std::vector<Clip> clips;
    std::uint32_t activeIndex = 0;
    std::uint8_t mode = 0;
};

// What a run keeps of the clips' recovery record.
struct RecoveryBookkeeping {
    // The start's question whether to restore the last run's clips went
    // unanswered (the program was closed): their record is left as it is.
    bool undecided = false;
    RecoverySeen seen;
};

}  // namespace stashpad
