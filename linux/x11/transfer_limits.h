// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "persist/options_table.h"
#include "platform/profile_store.h"

namespace stashpad::x11 {

// How much another program may hand over for one copy, and for how long,
// before the copy is given up: the options MaxTransferBytes and
// MaxTransferSeconds.
struct TransferLimits {
    static constexpr std::int64_t DEFAULT_MAX_BYTES =
        static_cast<std::int64_t>(defaultNumber(MAX_TRANSFER_BYTES));  // 256 MB
    static constexpr std::int64_t DEFAULT_MAX_SECONDS =
        static_cast<std::int64_t>(defaultNumber(MAX_TRANSFER_SECONDS));

    std::int64_t maxBytes = DEFAULT_MAX_BYTES;
    std::chrono::seconds maxTime{DEFAULT_MAX_SECONDS};
};

// The limits the options set.
TransferLimits transferLimitsOf(const ProgramOptions& options);
// The limits the user profile sets; a missing or unreadable value (not a
// whole positive number, or beyond what the program can count) gives the
// default.
TransferLimits readTransferLimits(ProfileStore& profile);

// What the user is told when a copy was not captured for a limit.
std::string tooLargeMessage(const TransferLimits& limits);
std::string tooSlowMessage(const TransferLimits& limits);

}  // namespace stashpad::x11
