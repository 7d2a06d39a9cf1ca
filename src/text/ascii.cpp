// SPDX-License-Identifier: GPL-3.0-or-later
#include "text/ascii.h"

#include <cstdint>
#include <cstring>

namespace stashpad {

// Skips eight bytes at a time while no top bit is set, then counts singly.
std::size_t asciiPrefix(std::string_view bytes) {
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;
    std::size_t i = 0;
    for (std::uint64_t word = 0; i + 8 <= bytes.size(); i += 8) {
        std::memcpy(&word, bytes.data() + i, 8);
        if ((word & HIGH_BITS) != 0) {
            break;
        }
    }
    // Passes at most seven bytes: the tail, or those before a non-ASCII byte.
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) {
        ++i;
    }
    return i;
}

}  // namespace stashpad
