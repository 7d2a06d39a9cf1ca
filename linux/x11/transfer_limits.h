// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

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

    TransferLimits() = default;
    TransferLimits(std::int64_t bytes, std::chrono::seconds time)
        : maxBytes(bytes), maxTime(time) {}

    std::int64_t maxBytes = DEFAULT_MAX_BYTES;
    std::chrono::seconds maxTime{DEFAULT_MAX_SECONDS};
    // Which copies count as secrets besides those whose hint says so: the
    // options ExcludedPrograms (X11 only: the owner's class is known there)
    // and SecretWhenMarked.
    std::vector<std::string> excludedPrograms;
    bool secretWhenMarked = defaultFlag(SECRET_WHEN_MARKED);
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
