// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace stashpad::history {

// Numbers stored in the history file, least significant byte first.
inline std::uint32_t loadLittle32(const char* at) {
    // The copy lets `at` have any alignment, but 4 bytes must be readable there. The bytes 01 02
    // 00 00 give 0x0201, or 513, on either byte order.
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::big) {
        value = __builtin_bswap32(value);
    }
    return value;
}

inline std::uint64_t loadLittle64(const char* at) {
    std::uint64_t value;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::big) {
        value = __builtin_bswap64(value);
    }
    return value;
}

inline void storeLittle32(std::uint32_t value, char* at) {
    // The swap comes before the copy, so that loadLittle32 reads the same value back.
    if constexpr (std::endian::native == std::endian::big) {
        value = __builtin_bswap32(value);
    }
    std::memcpy(at, &value, sizeof value);
}

}  // namespace stashpad::history
