#pragma once

#include <cstdint>

namespace stashpad {

// The settings record, stored whole as 20 raw bytes under "Settings".
struct Settings {
    std::uint32_t size;  // always sizeof(Settings)
    std::uint8_t mode;   // a CaptureMode; only this low byte of its slot is used
    std::uint8_t reserved[3];
    std::uint32_t printerPort;  // 1 to 3: LPT1 to LPT3
    std::uint32_t saveOnClose;  // flag
    std::uint32_t saveNightly;  // flag
};
static_assert(sizeof(Settings) == 20, "the stored settings record is 20 bytes");

}  // namespace stashpad
