#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/profile_store.h"

namespace stashpad::x11 {

// How much another program may hand over for one copy, and for how long,
// before the copy is given up. Readable integers in the user profile's
// [Options] group: MaxTransferBytes and MaxTransferSeconds.
struct TransferLimits {
    static constexpr std::int64_t DEFAULT_MAX_BYTES = 268435456;  // 256 MB
    static constexpr std::int64_t DEFAULT_MAX_SECONDS = 30;

    std::int64_t maxBytes = DEFAULT_MAX_BYTES;
    std::chrono::seconds maxTime{DEFAULT_MAX_SECONDS};
};

// The limits the user profile sets; a missing or unreadable value (not a
// whole positive number, or beyond what the program can count) gives the
// default.
TransferLimits readTransferLimits(ProfileStore& profile);

// What the user is told when a copy was not captured for a limit.
std::string tooLargeMessage(const TransferLimits& limits);
std::string tooSlowMessage(const TransferLimits& limits);

}  // namespace stashpad::x11
